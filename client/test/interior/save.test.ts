import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Id, InteriorModule } from '../../core/types';

vi.mock('../../core/api', () => ({ putInterior: vi.fn(), getInterior: vi.fn() }));
const api = await import('../../core/api');
const { saveInterior, notLoadedText } = await import('../../interior/save');
const { InteriorState } = await import('../../interior/state');
const { clearNotice } = await import('../../hud/notice');

const put = vi.mocked(api.putInterior);
const mod = (moduleType: string, x: number, z: number, id: Id = `mod_${x}${z}`): InteriorModule => ({ id, moduleType, x, z, level: 1, direction: null });
const notice = () => document.getElementById('game-notice')?.textContent ?? null;

/** putInterior answers held until the test releases them, in call order. */
function heldAnswers() {
  const pending: { resolve: (v: InteriorModule[]) => void; reject: (e: unknown) => void; sent: InteriorModule[] }[] = [];
  put.mockImplementation((_id, modules) => new Promise((resolve, reject) => pending.push({ resolve, reject, sent: modules.map((m) => ({ ...m })) })));
  return pending;
}
/** The service's answer: the list it was sent, with its own ids. */
const stored = (sent: InteriorModule[], tag: string) => sent.map((m, i) => ({ ...m, id: `${tag}${i}` }));
const flush = () => new Promise((r) => setTimeout(r, 0));

function edit(facilityId: Id, ...added: InteriorModule[]): Promise<void> {
  InteriorState.modulesByFac.set(facilityId, [...(InteriorState.modulesByFac.get(facilityId) ?? []), ...added]);
  return saveInterior(facilityId, applied);
}
const applied = vi.fn();

beforeEach(() => {
  put.mockReset();
  applied.mockReset();
  InteriorState.modulesByFac.clear();
  InteriorState.pendingSaves.clear();
  InteriorState.saving = false;
  InteriorState.savingFacilityId = null;
  InteriorState.active = true;
  InteriorState.facilityId = 'F';
  InteriorState.listStatus = 'ready';
});
afterEach(() => clearNotice());

describe('saving a module list', () => {
  it('the answer replaces the list (service ids) and the editor is told', async () => {
    put.mockImplementation(async (_id, modules) => stored(modules, 'm'));
    await edit('F', mod('extractor', 0, 0));
    expect(put).toHaveBeenCalledWith('F', [mod('extractor', 0, 0)]);
    expect(InteriorState.modulesByFac.get('F')).toEqual([{ ...mod('extractor', 0, 0), id: 'm0' }]);
    expect(applied).toHaveBeenCalledWith('F');
    expect(InteriorState.saving).toBe(false);
  });

  it('a burst of edits during a save goes out in one follow-up with the last list, which the answer cannot undo', async () => {
    const answers = heldAnswers();
    const first = edit('F', mod('extractor', 0, 0));
    for (let i = 1; i <= 9; i++) void edit('F', mod('foundry', i % 3, Math.floor(i / 3)));
    expect(put).toHaveBeenCalledTimes(1);
    const onScreen = InteriorState.modulesByFac.get('F')!.map((m) => ({ ...m }));
    expect(onScreen).toHaveLength(10);

    answers[0].resolve(stored(answers[0].sent, 'a'));
    await flush();
    // The first answer knew one module: the ten on screen stay and go out again.
    expect(InteriorState.modulesByFac.get('F')).toEqual(onScreen);
    expect(applied).not.toHaveBeenCalled();
    expect(put).toHaveBeenCalledTimes(2);
    expect(answers[1].sent).toEqual(onScreen);

    answers[1].resolve(stored(answers[1].sent, 'b'));
    await first;
    expect(InteriorState.modulesByFac.get('F')!.map((m) => m.id)).toEqual(onScreen.map((_, i) => `b${i}`));
    expect(put).toHaveBeenCalledTimes(2);
    expect(InteriorState.pendingSaves.size).toBe(0);
  });

  it('a facility edited while another is being saved is saved next', async () => {
    const answers = heldAnswers();
    const first = edit('F', mod('extractor', 0, 0));
    InteriorState.modulesByFac.set('G', [mod('foundry', 1, 1)]);
    void saveInterior('G', applied);
    answers[0].resolve([]);
    await flush();
    expect(put.mock.calls.map((c) => c[0])).toEqual(['F', 'G']);
    answers[1].resolve([]);
    await first;
  });

  it.each([
    ['the service text', new Error('Crédits insuffisants : 40 ¢ requis'), 'Crédits insuffisants : 40 ¢ requis'],
    ['"Sauvegarde impossible" for an error without text', new Error(''), 'Sauvegarde impossible'],
    ['"Sauvegarde impossible" for a bare rejection', undefined, 'Sauvegarde impossible'],
  ])('a failure shows %s and keeps the unsaved change', async (_name, error, text) => {
    put.mockRejectedValue(error);
    await edit('F', mod('extractor', 2, 2));
    expect(notice()).toBe(text);
    expect(InteriorState.modulesByFac.get('F')).toEqual([mod('extractor', 2, 2)]);
    expect(InteriorState.saving).toBe(false);
    expect(applied).not.toHaveBeenCalled();
  });

  it('a failed save still sends the edits queued behind it', async () => {
    const answers = heldAnswers();
    const first = edit('F', mod('extractor', 0, 0));
    void edit('F', mod('foundry', 1, 0));
    answers[0].reject(new Error('Service indisponible'));
    await flush();
    expect(answers[1].sent).toHaveLength(2);
    answers[1].resolve(stored(answers[1].sent, 'b'));
    await first;
    expect(InteriorState.modulesByFac.get('F')).toHaveLength(2);
  });

  it('an unreadable answer keeps the list on screen', async () => {
    put.mockResolvedValue({ nope: true } as unknown as InteriorModule[]);
    await edit('F', mod('extractor', 0, 0));
    expect(InteriorState.modulesByFac.get('F')).toEqual([mod('extractor', 0, 0)]);
    expect(notice()).toBe('Sauvegarde impossible');
  });
});

describe('a list that was not read is never saved over', () => {
  it.each(['failed', 'loading'] as const)('open facility with list %s: nothing is sent, the player is told', async (status) => {
    InteriorState.listStatus = status;
    await edit('F', mod('extractor', 0, 0));
    expect(put).not.toHaveBeenCalled();
    expect(notice()).toBe(notLoadedText());
  });

  it('another facility whose list was read still saves', async () => {
    InteriorState.listStatus = 'failed';
    put.mockResolvedValue([]);
    await edit('G', mod('extractor', 0, 0));
    expect(put).toHaveBeenCalledWith('G', [mod('extractor', 0, 0)]);
  });
});
