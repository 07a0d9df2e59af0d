// The star system on a machine that gives no WebGL context: a message instead of a black view.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GalacticMarket, StarSystem } from '../../core/types';

vi.mock('../../system/renderer', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../system/renderer')>()),
  // what three's renderer raises when the canvas gives no context
  acquireRenderer: vi.fn(() => {
    throw new Error('Error creating WebGL context.');
  }),
}));
vi.mock('../../core/api', () => ({ getStarSystem: vi.fn(), getSystemMarket: vi.fn() }));

const api = await import('../../core/api');
const { setSystemHooks } = await import('../../system/hooks');
const { showStarSystem } = await import('../../system/scene');
const { RenderContext, SystemObjects } = await import('../../system/context');
const { SessionState } = await import('../../core/state');

const system: StarSystem = { id: 1, seed: 1, starColor: '#fff', rings: [{ radius: 100, planets: [{ id: 'p1', name: 'Aro', angle: 0, biome: 'ice', size: 'small', resources: [] }] }] };
const market: GalacticMarket = { id: 'm1', orbitAngle: 0, basePrices: { metal_ore: 3 } };
const hooks = { sceneShown: vi.fn(), marketLoaded: vi.fn() };
let tab: HTMLElement;

beforeEach(() => {
  setSystemHooks(hooks as never);
  tab = document.createElement('div');
  tab.id = 'tab-map';
  document.body.append(tab);
  SessionState.currentSystem = system;
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  tab.remove();
  SystemObjects.galacticMarket = null;
  vi.restoreAllMocks();
});

describe('without WebGL', () => {
  it('shows a screen-centred message of what is missing and what to try; the panels still fill', async () => {
    vi.mocked(api.getSystemMarket).mockResolvedValue(market);
    showStarSystem();
    const message = tab.querySelector('.system-no-webgl');
    expect(message?.getAttribute('role')).toBe('alert');
    expect(message?.querySelector('.nw-title')?.textContent).toBe('Vue 3D indisponible : pas de WebGL');
    expect([...(message?.querySelectorAll('.nw-tries li') ?? [])].map((li) => li.textContent)).toEqual([
      'Activez l’accélération matérielle (ou WebGL) dans les réglages du navigateur, puis rechargez.',
      'Mettez à jour le pilote graphique, ou essayez un autre navigateur.',
      'Dans une machine virtuelle ou un bureau à distance, activez l’accélération 3D.',
    ]);
    expect(tab.querySelector('canvas')).toBeNull();
    expect(RenderContext.scene).toBeNull();
    expect(hooks.sceneShown).toHaveBeenCalledTimes(1);
    // the market answer reaches its panel although there is no station to place
    await vi.waitFor(() => expect(hooks.marketLoaded).toHaveBeenCalledWith(true));
    expect(SystemObjects.galacticMarket).toBe(market);
  });

  it('a system without market says so in the panel', async () => {
    vi.mocked(api.getSystemMarket).mockResolvedValue(null as unknown as GalacticMarket);
    showStarSystem();
    await vi.waitFor(() => expect(hooks.marketLoaded).toHaveBeenCalledWith(false));
  });
});
