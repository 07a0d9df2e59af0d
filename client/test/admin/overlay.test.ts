import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Object3D } from 'three';

const api = vi.hoisted(() => ({ resetPlayer: vi.fn() }));
vi.mock('../../core/api', () => api);

import { renderAdminOverlay } from '../../admin/overlay';
import { resetFeedbackText, runPlayerReset, resetConfirmText } from '../../admin/playerReset';
import { AdminState, resetAdminState } from '../../admin/state';
import { setCalibrationHooks } from '../../admin/calibration';
import { SessionState } from '../../core/state';
import { SurfaceState } from '../../surface/state';
import { SystemObjects } from '../../system/context';
import { ExtractorModelTuning, ExtractorModelTuningDefaults, FacilityFrontAngles } from '../../surface/tuning';
import type { PlayerResetReport } from '../../core/types';


function freshPage(): HTMLElement {
  document.body.replaceChildren();
  const overlay = document.createElement('div');
  overlay.id = 'admin-overlay';
  overlay.hidden = true;
  document.body.append(overlay);
  return overlay;
}

const $ = <T extends HTMLElement = HTMLElement>(id: string): T => {
  const node = document.getElementById(id);
  if (!node) throw new Error(`#${id} is missing`);
  return node as T;
};

function report(over: Partial<PlayerResetReport['result']> = {}): PlayerResetReport {
  return {
    result: {
      username: 'bob',
      creditsAfterReset: 1600,
      wipedActionLog: false,
      deleted: { inventories: 1, facilities: 2, planetFacilities: 3, transportRoutes: 4, marketOrders: 5, marketTrades: 6, contracts: 7, researchUnlocks: 8, actionLog: 9 },
      ...over,
    },
  };
}

let refreshEconomy: ReturnType<typeof vi.fn<() => Promise<void>>>;

beforeEach(() => {
  resetAdminState();
  AdminState.menuOpen = true;
  Object.assign(ExtractorModelTuning, ExtractorModelTuningDefaults);
  SessionState.isAdminSession = true;
  SurfaceState.facilities = [];
  SurfaceState.drones = [];
  SurfaceState.buildMode = false;
  SurfaceState.activePlanetId = null;
  api.resetPlayer.mockReset();
  refreshEconomy = vi.fn(async () => {});
  setCalibrationHooks({ rebuildSurfaceMarkers: vi.fn(async () => {}), ensureSurfaceModelTemplate: vi.fn(async () => null), refreshEconomy });
  localStorage.clear();
  freshPage();
});
afterEach(() => {
  vi.unstubAllGlobals();
  setCalibrationHooks(null);
  SessionState.isAdminSession = false;
});

describe('reset feedback', () => {
  it.each([
    {
      what: 'a full report',
      report: report(),
      text: 'OK: bob reset.\n Credits apres reset: 1600\n Wipe action log: non\n Supprimes -> inv:1, fac:2, pf:3, routes:4, orders:5, trades:6, contracts:7, research:8, logs:9',
    },
    {
      what: 'no creditsAfterReset and a wiped log',
      report: report({ creditsAfterReset: undefined, wipedActionLog: true, username: 'Zoé' }),
      text: 'OK: Zoé reset.\n Credits apres reset: n/a\n Wipe action log: oui\n Supprimes -> inv:1, fac:2, pf:3, routes:4, orders:5, trades:6, contracts:7, research:8, logs:9',
    },
    {
      what: 'zero credits are shown, not n/a',
      report: report({ creditsAfterReset: 0 }),
      text: expect.stringContaining('Credits apres reset: 0\n'),
    },
    {
      what: 'a report without its counts',
      report: { result: { username: 'bob', creditsAfterReset: 5, wipedActionLog: false } } as unknown as PlayerResetReport,
      text: 'OK: bob reset.\n Credits apres reset: 5\n Wipe action log: non\n Supprimes -> inv:n/a, fac:n/a, pf:n/a, routes:n/a, orders:n/a, trades:n/a, contracts:n/a, research:n/a, logs:n/a',
    },
    {
      what: 'an empty report: the name asked for',
      report: {} as unknown as PlayerResetReport,
      text: 'OK: asked reset.\n Credits apres reset: n/a\n Wipe action log: n/a\n Supprimes -> inv:n/a, fac:n/a, pf:n/a, routes:n/a, orders:n/a, trades:n/a, contracts:n/a, research:n/a, logs:n/a',
    },
  ])('$what', ({ report: r, text }) => {
    expect(resetFeedbackText(r, 'asked')).toEqual(text);
  });

  it('the confirmation names the user, the credits and the wipe', () => {
    Object.assign(AdminState, { targetUsername: 'bob', resetCredits: 1600, wipeActionLog: true });
    expect(resetConfirmText()).toBe('Confirmer reset admin de bob (credits=1600, wipeLog=oui) ?');
  });
});

describe('runPlayerReset', () => {
  it.each([
    ['"Appliquer" with an empty target', '', 'admin-apply-reset'],
    ['the quick reset of a build without a preset account', 'bob', 'admin-reset-preset'],
  ])('%s asks for a user name and sends nothing', async (_what, typed, button) => {
    AdminState.targetUsername = typed;
    const confirm = vi.fn(() => true);
    vi.stubGlobal('confirm', confirm);
    renderAdminOverlay();
    $(button).click();
    await vi.waitFor(() => expect(document.querySelector('.adm-feedback')?.textContent).toBe('Erreur: username requis.'));
    expect(confirm).not.toHaveBeenCalled();
    expect(api.resetPlayer).not.toHaveBeenCalled();
  });

  it.each([
    ['a plain refusal', () => false],
    ['a refusal by promise (the desktop host)', () => Promise.resolve(false)],
    ['a confirmation that fails', () => Promise.reject(new Error('no dialog'))],
  ])('%s sends nothing and leaves the feedback', async (_what, answer) => {
    Object.assign(AdminState, { targetUsername: 'bob', lastFeedback: 'earlier' });
    vi.stubGlobal('confirm', vi.fn(answer));
    await runPlayerReset();
    expect(api.resetPlayer).not.toHaveBeenCalled();
    expect(AdminState.lastFeedback).toBe('earlier');
    expect(AdminState.busy).toBe(false);
  });

  it('the starter button confirms by promise, sends 1600 credits, shows the report as text and refreshes the economy', async () => {
    AdminState.targetUsername = 'bob';
    vi.stubGlobal('confirm', vi.fn(async () => true));
    let finish: (r: PlayerResetReport) => void = () => {};
    api.resetPlayer.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    renderAdminOverlay();
    $('admin-starter-1500').click();
    await vi.waitFor(() => expect(api.resetPlayer).toHaveBeenCalledWith('bob', 1600, false));
    // While the request runs the four buttons are disabled and the panel says so.
    expect(document.querySelector('.adm-feedback')?.textContent).toBe('Execution en cours...');
    for (const id of ['admin-reset-preset', 'admin-apply-reset', 'admin-starter-1500', 'admin-clean-logs']) expect($<HTMLButtonElement>(id).disabled).toBe(true);
    finish(report({ username: '<b>bob</b>' }));
    await vi.waitFor(() => expect(AdminState.busy).toBe(false));
    const box = document.querySelector('.adm-feedback')!;
    expect(box.textContent).toContain('OK: <b>bob</b> reset.');
    expect(box.querySelector('b')).toBeNull();
    expect(refreshEconomy).toHaveBeenCalledTimes(1);
    expect($<HTMLButtonElement>('admin-apply-reset').disabled).toBe(false);
  });

  it('a second press while the confirmation is open asks nothing more and sends one reset', async () => {
    AdminState.targetUsername = 'bob';
    let answer: (yes: boolean) => void = () => {};
    const confirm = vi.fn(() => new Promise<boolean>((r) => (answer = r)));
    vi.stubGlobal('confirm', confirm);
    api.resetPlayer.mockResolvedValue(report());
    renderAdminOverlay();
    $('admin-apply-reset').click();
    $('admin-apply-reset').click();
    answer(true);
    await vi.waitFor(() => expect(AdminState.lastFeedback.startsWith('OK: bob reset.')).toBe(true));
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(api.resetPlayer).toHaveBeenCalledTimes(1);
    expect(AdminState.busy).toBe(false);
  });

  it('a reset that succeeded with an incomplete report says so, not "Echec"', async () => {
    AdminState.targetUsername = 'bob';
    vi.stubGlobal('confirm', vi.fn(() => true));
    api.resetPlayer.mockResolvedValue({ result: null } as unknown as PlayerResetReport);
    await runPlayerReset();
    expect(AdminState.lastFeedback.split('\n')[0]).toBe('OK: bob reset.');
    expect(refreshEconomy).toHaveBeenCalledTimes(1);
  });

  it('a refused reset shows the service text under "Echec reset admin:"', async () => {
    Object.assign(AdminState, { targetUsername: 'ghost', wipeActionLog: true });
    vi.stubGlobal('confirm', vi.fn(() => true));
    api.resetPlayer.mockRejectedValue(new Error('player not found'));
    await runPlayerReset();
    expect(api.resetPlayer).toHaveBeenCalledWith('ghost', 0, true);
    expect(AdminState.lastFeedback).toBe('Echec reset admin:\nplayer not found');
    expect(refreshEconomy).not.toHaveBeenCalled();
  });
});

describe('renderAdminOverlay', () => {
  it('draws nothing outside an admin session, and hides and empties the element when closed', () => {
    SessionState.isAdminSession = false;
    renderAdminOverlay();
    expect($('admin-overlay').hidden).toBe(true);
    SessionState.isAdminSession = true;
    renderAdminOverlay();
    expect($('admin-overlay').hidden).toBe(false);
    $('btn-admin-close').click();
    expect(AdminState.menuOpen).toBe(false);
    expect($('admin-overlay').hidden).toBe(true);
    expect($('admin-overlay').childElementCount).toBe(0);
  });

  it('lists extractors, drones (with the route id cut to six characters) and antennas, and selects the current target', () => {
    SurfaceState.facilities = [
      { id: 'f1', facilityType: 'mining_building', phi: 1, theta: 1, level: 1 },
      { id: 'w1', facilityType: 'warehouse', phi: 1, theta: 2, level: 1 },
      { id: 'f2', facilityType: 'mining_building', phi: 2, theta: 1, level: 1 },
    ] as never;
    SurfaceState.drones = [{ drone: new Object3D(), routeId: 'route-abcdef-123' }, { drone: new Object3D(), routeId: 42 }] as never;
    Object.assign(AdminState, { gizmoTargetType: 'drone', gizmoTargetIdx: 1 });
    renderAdminOverlay();
    const select = $<HTMLSelectElement>('admin-gizmo-target');
    expect([...select.options].map((o) => [o.value, o.textContent])).toEqual([
      ['extractor:0', '🏗 Extracteur #1'],
      ['extractor:1', '🏗 Extracteur #2'],
      ['drone:0', '🚁 Drone #1 (route-)'],
      ['drone:1', '🚁 Drone #2 (42)'],
      ['lampes:0', '⚡ Antennes #1'],
      ['lampes:1', '⚡ Antennes #2'],
    ]);
    expect(select.value).toBe('drone:1');
  });

  it('choosing a target splits the value, freezes drones only for a drone, and falls back for bad values', () => {
    SurfaceState.facilities = [{ id: 'f1', facilityType: 'mining_building', phi: 1, theta: 1, level: 1 }] as never;
    SurfaceState.drones = [{ drone: new Object3D(), routeId: 'r1' }] as never;
    renderAdminOverlay();
    const choose = (value: string): void => {
      const select = $<HTMLSelectElement>('admin-gizmo-target');
      const option = document.createElement('option');
      option.value = value;
      select.append(option);
      select.value = value;
      select.dispatchEvent(new Event('change'));
    };
    choose('drone:0');
    expect([AdminState.gizmoTargetType, AdminState.gizmoTargetIdx, AdminState.droneFrozen]).toEqual(['drone', 0, true]);
    choose('lampes:x');
    expect([AdminState.gizmoTargetType, AdminState.gizmoTargetIdx, AdminState.droneFrozen]).toEqual(['lampes', 0, false]);
    choose(':3');
    expect([AdminState.gizmoTargetType, AdminState.gizmoTargetIdx]).toEqual(['extractor', 3]);
  });

  it('with no mining building and no drone the target selector is empty', () => {
    renderAdminOverlay();
    expect($<HTMLSelectElement>('admin-gizmo-target').options.length).toBe(0);
  });

  it('typing into an extractor field normalises it, rewrites all five fields and the preset, and stores the record', () => {
    renderAdminOverlay();
    const scale = $<HTMLInputElement>('admin-extractor-scale');
    scale.value = '5';
    scale.dispatchEvent(new Event('input'));
    expect(ExtractorModelTuning.scaleMul).toBe(2);
    expect(scale.value).toBe('2.00');
    expect($<HTMLInputElement>('admin-extractor-rotx').value).toBe('-168');
    expect($<HTMLTextAreaElement>('admin-extractor-preset').value).toBe('extractor_tuning scale=2.000 offset=0.046 rotX=-167.8 rotY=-88.1 rotZ=100.6');
    expect(JSON.parse(localStorage.getItem('vx.extractorModelTuning.v7')!).scaleMul).toBe(2);
    const offset = $<HTMLInputElement>('admin-extractor-offset');
    offset.value = '';
    offset.dispatchEvent(new Event('input'));
    expect(offset.value).toBe('0.00');
  });

  it('the reset fields follow typing without a redraw; credits take whole non-negative numbers only', () => {
    renderAdminOverlay();
    const target = $<HTMLInputElement>('admin-target');
    const credits = $<HTMLInputElement>('admin-credits');
    target.value = '  alice ';
    target.dispatchEvent(new Event('input'));
    for (const [typed, kept] of [['12.9', 12], ['-4', 0], ['', 0], ['1e3', 1000]] as const) {
      credits.value = typed;
      credits.dispatchEvent(new Event('input'));
      expect(AdminState.resetCredits).toBe(kept);
    }
    expect(AdminState.targetUsername).toBe('alice');
    expect($('admin-target')).toBe(target);
  });

  it('front angles are clamped, stored and the active surface rebuilt', () => {
    const rebuild = vi.fn(async () => {});
    setCalibrationHooks({ rebuildSurfaceMarkers: rebuild, ensureSurfaceModelTemplate: vi.fn(async () => null), refreshEconomy });
    const planetObject = { planet: { id: 'p1' } };
    SystemObjects.planetObjects = [planetObject] as never;
    SurfaceState.activePlanetId = 'p1';
    renderAdminOverlay();
    $<HTMLInputElement>('adm-front-mining_building').value = '250';
    $<HTMLInputElement>('adm-front-warehouse').value = '-30';
    $('adm-front-save').click();
    expect(FacilityFrontAngles).toEqual({ mining_building: 180, warehouse: -30 });
    expect(JSON.parse(localStorage.getItem('vx.facilityFrontAngles.v1')!)).toEqual({ mining_building: 180, warehouse: -30 });
    expect(rebuild).toHaveBeenCalledWith(planetObject);
    SystemObjects.planetObjects = [];
    FacilityFrontAngles.mining_building = 0;
    FacilityFrontAngles.warehouse = 0;
  });

  it('a refused clipboard gives the manual copy text', async () => {
    vi.stubGlobal('navigator', { clipboard: { writeText: vi.fn(async () => Promise.reject(new Error('denied'))) } });
    renderAdminOverlay();
    $('admin-extractor-copy-tuning').click();
    await vi.waitFor(() => expect(AdminState.lastFeedback.startsWith('Copie auto impossible. Copie manuelle:\nextractor_tuning scale=0.180')).toBe(true));
  });

  it('starts 8 px under a shown planet panel, else at 88 px', () => {
    renderAdminOverlay();
    const panel = (): HTMLElement => document.querySelector<HTMLElement>('.adm-panel')!;
    expect(panel().style.top).toBe('88px');
    const planetPanel = document.createElement('div');
    planetPanel.id = 'hud-planet-panel';
    planetPanel.getBoundingClientRect = () => ({ bottom: 300 }) as DOMRect;
    document.body.append(planetPanel);
    renderAdminOverlay();
    expect(panel().style.top).toBe('308px');
    expect(panel().style.maxHeight).toBe(`${window.innerHeight - 308 - 16}px`);
    planetPanel.classList.add('hidden');
    renderAdminOverlay();
    expect(panel().style.top).toBe('88px');
  });
});
