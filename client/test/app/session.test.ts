// The session against a scripted game service (fetch replaced) and recorded HUD and 3D calls.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

const calls = vi.hoisted(() => [] as string[]);
const record = vi.hoisted(() => (name: string) => (...args: unknown[]) => {
  calls.push(args.length ? `${name}(${args.map((a) => JSON.stringify(a)).join(',')})` : name);
});

vi.mock('../../hud/hud', () => ({
  createHud: vi.fn(() => calls.push('createHud')),
  destroyHud: vi.fn(record('destroyHud')),
}));
vi.mock('../../hud/surfaceHud', () => ({
  setSurfaceMode: vi.fn(record('setSurfaceMode')),
  hidePlanetBar: vi.fn(record('hidePlanetBar')),
}));
vi.mock('../../hud/topBar', () => ({
  setPlayerBadge: vi.fn(record('setPlayerBadge')),
  updateResourceCells: vi.fn(() => calls.push('updateResourceCells')),
  updateWarehouseCells: vi.fn(record('updateWarehouseCells')),
  revealAdminButton: vi.fn(() => calls.push('revealAdminButton')),
  setResearchProgress: vi.fn(record('setResearchProgress')),
}));
vi.mock('../../hud/dock', () => ({
  refreshOpenPanel: vi.fn(() => calls.push('refreshOpenPanel')),
}));
vi.mock('../../hud/planetPanel', () => ({
  hidePlanetPanel: vi.fn(record('hidePlanetPanel')),
  updatePlanetPanel: vi.fn((p: { name: string }, stats: unknown) => calls.push(`updatePlanetPanel(${p.name},${JSON.stringify(stats)})`)),
}));
// the palette's own rule stays: cancelling leaves no tool chosen
vi.mock('../../hud/palette', async () => {
  const { HudState } = await import('../../hud/state');
  const cancel = record('cancelPlacement');
  return {
    showPlacementCost: vi.fn(record('showPlacementCost')),
    cancelPlacement: vi.fn((...args: unknown[]) => {
      HudState.paletteTool = null;
      return cancel(...args);
    }),
    followPlacementBalance: vi.fn(record('followPlacementBalance')),
  };
});
vi.mock('../../hud/research', () => ({ renderResearchTree: vi.fn(record('renderResearchTree')) }));
vi.mock('../../hud/tutorial', () => ({ renderTutorial: vi.fn(record('renderTutorial')) }));
vi.mock('../../system/scene', () => ({ loadStarSystem: vi.fn(async () => void calls.push('loadStarSystem')) }));
vi.mock('../../system/camera', async (original) => ({
  ...(await original<typeof import('../../system/camera')>()),
  setCameraDistanceLimits: vi.fn(record('setCameraDistanceLimits')),
  tweenCameraTo: vi.fn(() => calls.push('tweenCameraTo')),
}));
vi.mock('../../system/buildMode', () => ({ applyBuildModeScene: vi.fn(record('applyBuildModeScene')) }));
vi.mock('../../surface/surface', () => ({ reloadSurface: vi.fn(async (p: { name: string }) => void calls.push(`reloadSurface(${p.name})`)) }));
vi.mock('../../surface/rebuild', () => ({ clearSurfaceScene: vi.fn(record('clearSurfaceScene')) }));
vi.mock('../../surface/models', () => ({ ensureSurfaceModelTemplate: vi.fn(async (n: string) => void calls.push(`model(${n})`)) }));
vi.mock('../../interior/editor', () => ({ exitInterior: vi.fn(record('exitInterior')), renderInteriorPanel: vi.fn(record('renderInteriorPanel')) }));
vi.mock('../../admin/overlay', () => ({ renderAdminOverlay: vi.fn(record('renderAdminOverlay')), closeDroneCalibration: vi.fn(record('closeDroneCalibration')) }));
vi.mock('../../core/realtime', async (original) => ({
  ...(await original<typeof import('../../core/realtime')>()),
  connectRealtime: vi.fn(record('connectRealtime')),
  closeRealtime: vi.fn(record('closeRealtime')),
  sendPlayerActivity: vi.fn(record('sendPlayerActivity')),
}));

import { Vector3 } from 'three';
import { ResearchCatalogue } from '@vexmoor/rules/research';
import * as api from '../../core/api';
import { RealtimeListeners, dispatch, initRealtime } from '../../core/realtime';
import { hudCallbacks, showMainLayout, signOut, signOutEverywhere, startClient } from '../../app/session';
import { renderAdminOverlay as renderAdminTools } from '../../app/adminTools';
import { SessionState, resetSessionState } from '../../core/state';
import { revealAdminButton } from '../../hud/topBar';
import { SurfaceState, resetSurfaceState } from '../../surface/state';
import { HudState } from '../../hud/state';
import { AdminState } from '../../admin/state';
import { SystemObjects, type PlanetObject } from '../../system/context';
import type { Planet } from '../../core/types';

type Answer = { status?: number; body?: unknown; gate?: Promise<void> };
let answers: Record<string, Answer> = {};
let requests: string[] = [];

function route(path: string): Answer {
  return answers[path] ?? answers[path.split('?')[0]] ?? { status: 200, body: {} };
}

beforeEach(() => {
  vi.clearAllMocks();
  calls.length = 0;
  requests = [];
  answers = {
    '/economy/state': { body: { needsSetup: false, company: { name: 'Orion', credits: 1200 }, inventory: [] } },
    '/research': { body: { unlockedTechs: ['basic_transport'] } },
    '/admin/me': { status: 403, body: { error: 'Forbidden' } },
  };
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init?: RequestInit) => {
      const path = String(url).replace(/^\/api/, '');
      requests.push(`${init?.method ?? 'GET'} ${path}`);
      const a = route(path);
      await a.gate;
      const text = typeof a.body === 'string' ? a.body : JSON.stringify(a.body ?? {});
      return new Response(text, { status: a.status ?? 200 });
    }),
  );
  localStorage.clear();
  api.initApi({ desktopHost: false });
  initRealtime();
  resetSurfaceState();
  SystemObjects.planetObjects.length = 0;
  resetSessionState();
  document.body.innerHTML = '<div id="app"></div>';
});

afterEach(() => {
  signOut();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const flush = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
};

function planet(id: string, name: string): Planet {
  return { id, name, angle: 0, biome: 'ice', size: 'small', resources: [] };
}

function planetObject(p: Planet): PlanetObject {
  return { planet: p, worldPos: new Vector3(10, 0, 5), radius: 2 } as unknown as PlanetObject;
}

describe('first screen', () => {
  test('without a token: the login tab and no request', async () => {
    startClient();
    await flush();
    expect(document.querySelector('.login-tab.active')?.getAttribute('data-tab')).toBe('login');
    expect(requests).toEqual([]);
  });

  test.each([
    { name: 'needsSetup opens the company setup without a realtime link', answer: { body: { needsSetup: true } }, screen: '#inp-company' },
    { name: 'an economy failure opens the main layout', answer: { status: 500, body: 'down' }, screen: '.main-layout #tab-map' },
    { name: 'an unreadable economy answer opens the main layout', answer: { body: 'not json' }, screen: '.main-layout #tab-map' },
  ])('with a token: $name', async ({ answer, screen }) => {
    localStorage.setItem('vx_token', 'stored');
    api.initApi({ desktopHost: false });
    answers['/economy/state'] = answer;
    startClient();
    await flush();
    expect(document.querySelector(screen)).not.toBeNull();
    expect(calls.includes('connectRealtime("stored")')).toBe(screen !== '#inp-company');
  });
});

describe('main layout', () => {
  test('the star system is requested only after a slow admin check has answered', async () => {
    let open!: () => void;
    answers['/admin/me'] = { body: { admin: true }, gate: new Promise<void>((r) => (open = r)) };
    showMainLayout();
    await flush();
    expect(calls).not.toContain('loadStarSystem');
    expect(['admin-overlay', 'tutorial-overlay', 'base-build-overlay'].map((id) => document.getElementById(id)?.hidden)).toEqual([true, true, true]);
    expect(calls.slice(0, 2)).toEqual(['createHud', 'setSurfaceMode(false)']);
    expect(calls.filter((c) => c.startsWith('model('))).toEqual(['model(extractor)', 'model(research)', 'model(drone)']);
    open();
    await flush();
    expect(calls.indexOf('revealAdminButton')).toBeLessThan(calls.indexOf('loadStarSystem'));
    expect(SessionState.isAdminSession).toBe(true);
    expect(requests).toEqual(expect.arrayContaining(['GET /market/book?resource=grain&region=region-1', 'GET /market/my-orders']));
  });

  test('a refused admin check keeps the admin button hidden and still loads the star system', async () => {
    showMainLayout();
    await flush();
    expect(revealAdminButton).not.toHaveBeenCalled();
    expect(SessionState.isAdminSession).toBe(false);
    expect(calls).toContain('loadStarSystem');
  });

  test('the economy tick adds the statistics read only in build mode; the warehouse tick needs a warehouse', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    showMainLayout();
    await flush();
    requests = [];
    vi.advanceTimersByTime(5000);
    await flush();
    expect(requests.sort()).toEqual(['GET /economy/state', 'GET /research']);

    const ka = planet('p 1', 'Ka');
    SystemObjects.planetObjects.push(planetObject(ka));
    SurfaceState.buildMode = true;
    SurfaceState.activePlanetId = 'p 1';
    answers['/surface/planets/p%201/stats'] = { body: { credits: 77 } };
    requests = [];
    vi.advanceTimersByTime(3000);
    await flush();
    expect(requests).toEqual([]); // no warehouse on this planet
    vi.advanceTimersByTime(2000);
    await flush();
    expect(requests.sort()).toEqual(['GET /economy/state', 'GET /research', 'GET /surface/planets/p%201/stats']);
    expect(SurfaceState.planetStats).toEqual({ credits: 77 });
    // the planet panel follows each tick's figures, and the open panel reads again
    expect(calls).toContain('updatePlanetPanel(Ka,{"credits":77})');
    expect(calls).toContain('refreshOpenPanel');

    SurfaceState.facilities.push({ id: 'm', facilityType: 'mining_building', phi: 1, theta: 1 }, { id: 'w9', facilityType: 'warehouse', phi: 1, theta: 2 });
    answers['/ships/warehouse/w9/inventory'] = { body: { inventory: [{ resourceType: 'metal_ore', amount: 4 }] } };
    calls.length = 0;
    vi.advanceTimersByTime(2000); // the next warehouse tick, at 12 s
    await flush();
    expect(calls.some((c) => c.startsWith('updateWarehouseCells([{"resourceType":"metal_ore","amount":4}],"w9",'))).toBe(true);
  });

  test('a failed economy refresh keeps the last state', async () => {
    showMainLayout();
    await flush();
    expect(SessionState.ecoState?.company?.name).toBe('Orion');
    answers['/economy/state'] = { status: 500, body: { error: 'down' } };
    requests = [];
    calls.length = 0;
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    showMainLayout();
    await flush();
    expect(SessionState.ecoState?.company?.name).toBe('Orion');
    expect(requests).not.toContain('GET /research');
    // an earlier session's state is shown at once
    expect(calls).toContain('setPlayerBadge("Orion")');
  });

  test.each([
    { name: 'no open surface ignores it', active: null, payload: { planetId: 'a' }, reload: false },
    { name: 'another planet is ignored', active: 'a', payload: { planetId: 'b' }, reload: false },
    { name: 'the open planet reloads', active: 'a', payload: { planetId: 'a' }, reload: true },
    { name: 'no planet id reloads whatever is open', active: 'a', payload: {}, reload: true },
    { name: 'ids are compared exactly', active: 1, payload: { planetId: '1' }, reload: false },
  ])('surface update: $name', async ({ active, payload, reload }) => {
    showMainLayout();
    await flush();
    SurfaceState.activePlanetId = active;
    SurfaceState.selectedPlanet = planet('a', 'Ka');
    dispatch(RealtimeListeners.surfaceUpdate, payload);
    await flush();
    expect(calls.includes('reloadSurface(Ka)')).toBe(reload);
  });

  test('writing the layout twice keeps one subscription and one pair of timers; sign-out ends them all', async () => {
    api.initApi({ runtime: { apiBaseUrl: '/api' }, desktopHost: false });
    showMainLayout();
    showMainLayout();
    await flush();
    expect(RealtimeListeners.surfaceUpdate.listeners).toHaveLength(1);
    localStorage.setItem('vx_token', 'x');
    signOut();
    expect(localStorage.getItem('vx_token')).toBeNull();
    expect(RealtimeListeners.surfaceUpdate.listeners).toHaveLength(0);
    expect([SessionState.autoRefreshTimer, SessionState.warehouseRefreshTimer]).toEqual([null, null]);
    expect(calls.slice(-2)).toEqual(['closeRealtime', 'destroyHud']);
    expect(document.querySelector('.main-layout')).toBeNull();
    expect(document.querySelector('.login-tab.active')?.getAttribute('data-tab')).toBe('login');
  });

  test("an administrator's sign-out closes the drone calibration preview the tools may have open", async () => {
    answers['/admin/me'] = { body: { admin: true } };
    showMainLayout();
    await flush();
    expect(SessionState.isAdminSession).toBe(true);
    // the ADMIN button's first press fetches the tools
    renderAdminTools();
    await vi.waitFor(() => expect(calls).toContain('renderAdminOverlay'));
    calls.length = 0;
    // drones frozen by the gizmo fly again for the next player; the panel's choices stay
    Object.assign(AdminState, { droneFrozen: true, gizmoTargetType: 'drone', extractorGizmoEnabled: true });
    signOut();
    expect(calls.indexOf('closeDroneCalibration')).toBeGreaterThanOrEqual(0);
    expect(calls.indexOf('closeDroneCalibration')).toBeLessThan(calls.indexOf('destroyHud'));
    expect(AdminState).toMatchObject({ droneFrozen: false, gizmoTargetType: 'drone', extractorGizmoEnabled: true });
    Object.assign(AdminState, { gizmoTargetType: 'extractor', extractorGizmoEnabled: false });
  });

  test.each([
    { name: 'accepted', status: 200, body: { ok: true } },
    { name: 'refused', status: 401, body: { error: 'unauthorized' } },
  ])('sign-out asks the service to revoke the token it held and forgets it at once ($name)', async ({ status, body }) => {
    localStorage.setItem('vx_token', 'tok-signed-in');
    api.initApi({ desktopHost: false });
    answers['/auth/logout'] = { status, body };
    showMainLayout();
    await flush();
    signOut();
    expect(api.currentToken()).toBeNull();
    await flush();
    const logout = vi.mocked(fetch).mock.calls.filter(([url]) => String(url).endsWith('/auth/logout'));
    expect(logout).toHaveLength(1);
    expect(logout[0][1]).toMatchObject({ method: 'POST', headers: { Authorization: 'Bearer tok-signed-in' } });
    expect(document.querySelector('.login-tab.active')?.getAttribute('data-tab')).toBe('login');
  });
});

describe('sign-out everywhere', () => {
  test('ends every session on the service, then this one', async () => {
    localStorage.setItem('vx_token', 'tok-signed-in');
    api.initApi({ desktopHost: false });
    answers['/auth/logout-all'] = { body: { ok: true, sessions: 3 } };
    showMainLayout();
    await flush();
    await signOutEverywhere();
    const sent = vi.mocked(fetch).mock.calls.filter(([url]) => String(url).endsWith('/auth/logout-all'));
    expect(sent).toHaveLength(1);
    expect(sent[0][1]).toMatchObject({ method: 'POST', headers: { Authorization: 'Bearer tok-signed-in' } });
    expect(api.currentToken()).toBeNull();
    expect(calls).toContain('closeRealtime');
    expect(document.querySelector('.login-tab.active')?.getAttribute('data-tab')).toBe('login');
  });

  test.each([
    { name: 'a refusal', answer: { status: 500, body: { error: 'internal error' } }, shown: 'Déconnexion partout impossible : internal error' },
    { name: 'an unreachable service', answer: null, shown: /^Déconnexion partout impossible : / },
  ])('after $name the player stays signed in and is told so', async ({ answer, shown }) => {
    localStorage.setItem('vx_token', 'tok-signed-in');
    api.initApi({ desktopHost: false });
    if (answer) answers['/auth/logout-all'] = answer;
    else {
      const ok = vi.mocked(fetch).getMockImplementation()!;
      vi.mocked(fetch).mockImplementation(async (url, init) => {
        if (String(url).endsWith('/auth/logout-all')) throw new TypeError('Failed to fetch');
        return ok(url, init);
      });
    }
    showMainLayout();
    await flush();
    calls.length = 0;
    await signOutEverywhere();
    expect(api.currentToken()).toBe('tok-signed-in');
    expect(calls).not.toContain('destroyHud');
    expect(document.getElementById('game-notice')?.textContent).toMatch(shown);
  });
});

describe('answers of an ended session', () => {
  test.each([
    { name: 'admin check', path: '/admin/me', body: { admin: true }, leaked: (c: string[]) => c.includes('revealAdminButton') || c.includes('loadStarSystem') },
    { name: 'economy refresh', path: '/economy/state', body: { needsSetup: false, company: { name: 'Previous', credits: 9 } }, leaked: (c: string[]) => c.some((x) => x.includes('Previous')) },
  ])('a slow $name of the previous player never lands in the next session', async ({ path, body, leaked }) => {
    let open!: () => void;
    answers[path] = { body, gate: new Promise<void>((r) => (open = r)) };
    showMainLayout();
    await flush();
    signOut();
    delete answers[path];
    answers['/admin/me'] = { status: 403, body: { error: 'Forbidden' } };
    answers['/economy/state'] = { body: { needsSetup: false, company: { name: 'Next', credits: 1 } } };
    showMainLayout();
    await flush();
    calls.length = 0;
    open();
    await flush();
    expect(leaked(calls)).toBe(false);
    expect(SessionState.isAdminSession).toBe(false);
    expect(SessionState.ecoState?.company?.name).toBe('Next');
  });

  test("the next player's layout starts without the last one's company, rights or system", async () => {
    answers['/admin/me'] = { body: { admin: true } };
    showMainLayout();
    await flush();
    SessionState.currentSystem = { id: 7, seed: 7, starColor: 0, rings: [] };
    expect(SessionState).toMatchObject({ isAdminSession: true, ecoState: { company: { name: 'Orion' } } });
    signOut();
    // the next player's answers are slow: until they come, nothing of Orion's may show
    let open!: () => void;
    const gate = new Promise<void>((r) => (open = r));
    answers['/admin/me'] = { status: 403, body: { error: 'Forbidden' }, gate };
    answers['/economy/state'] = { body: { needsSetup: false, company: { name: 'Next', credits: 1 } }, gate };
    calls.length = 0;
    showMainLayout();
    await flush();
    expect(calls.filter((c) => c.includes('Orion'))).toEqual([]);
    expect(SessionState).toMatchObject({ isAdminSession: false, ecoState: null, currentSystem: null });
    open();
    await flush();
    expect(calls).toContain('setPlayerBadge("Next")');
  });
});

describe('HUD callbacks', () => {
  test.each([
    { tool: 'mining_building', stats: { credits: 900 }, cost: 'showPlacementCost("mining_building",900)' },
    { tool: 'warehouse', stats: null, cost: 'showPlacementCost("warehouse",0)' },
    { tool: 'delete', stats: { credits: 900 }, cost: null },
    { tool: 'route', stats: { credits: 900 }, cost: null },
    // the company's balance as last read wins over the planet's figures
    { tool: 'mining_building', stats: { credits: 900 }, eco: 640, cost: 'showPlacementCost("mining_building",640)' },
  ])('onCardSelect($tool)', ({ tool, stats, cost, eco }: { tool: string; stats: { credits: number } | null; cost: string | null; eco?: number }) => {
    SurfaceState.planetStats = stats;
    SessionState.ecoState = eco === undefined ? null : { needsSetup: false, company: { name: 'O', credits: eco } };
    hudCallbacks.onCardSelect(tool);
    expect(calls).toEqual(cost ? [cost] : []);
  });

  test('entering and leaving a surface', async () => {
    hudCallbacks.onEnterSurface();
    hudCallbacks.onExitSurface();
    expect(calls).toEqual([]); // nothing selected, nothing active

    const ka = planet('p1', 'Ka');
    SystemObjects.planetObjects.push(planetObject(ka));
    SurfaceState.selectedPlanet = ka;
    HudState.paletteTool = 'warehouse';
    hudCallbacks.onEnterSurface();
    await flush();
    expect(SurfaceState.buildMode).toBe(true);
    expect(SurfaceState.activePlanetId).toBe('p1');
    // no tool on the new surface, and the palette shows none
    expect(HudState.paletteTool).toBeNull();
    expect(calls).toContain('cancelPlacement');
    const { CameraTween } = await import('../../system/context');
    expect(CameraTween.lerpToTarget?.toArray()).toEqual([10, 0, 5]);
    expect(CameraTween.lerpToPos?.toArray()).toEqual([10, 0.6, 10.6]);
    expect(planetObject(ka).worldPos.toArray()).toEqual([10, 0, 5]);
    expect(calls).toContain('sendPlayerActivity({"activity":"surface","planetId":"p1","planetName":"Ka"})');
    expect(calls).toContain('reloadSurface(Ka)');

    SurfaceState.facilities.push({ id: 'f', facilityType: 'warehouse', phi: 0, theta: 0 });
    SurfaceState.planetStats = { credits: 5 };
    calls.length = 0;
    hudCallbacks.onExitSurface();
    expect(SurfaceState.buildMode).toBe(false);
    expect(SurfaceState.activePlanetId).toBeNull();
    expect(SurfaceState.facilities).toEqual([]);
    expect(SurfaceState.planetStats).toEqual({ credits: 5 });
    expect(calls.slice(-3)).toEqual(['setSurfaceMode(false)', 'sendPlayerActivity({"activity":"system"})', 'renderTutorial']);
  });

  test('onResearchTech researches, then redraws with the current credits; a refusal shows its French text', async () => {
    SessionState.ecoState = { needsSetup: false, company: { name: 'O', credits: 640 } };
    await hudCallbacks.onResearchTech('metallurgy');
    expect(requests).toEqual(['POST /research/metallurgy', 'GET /research']);
    // the tree, and the badge's bar: one technology of the catalogue
    expect(calls).toEqual(['renderResearchTree(["basic_transport"],640)', `setResearchProgress(1,${ResearchCatalogue.length})`]);
    expect(document.getElementById('game-notice')).toBeNull();
    answers['/research/logistics'] = { status: 402, body: { error: 'insufficient credits, need 400' } };
    requests = [];
    calls.length = 0;
    await hudCallbacks.onResearchTech('logistics');
    expect(requests).toEqual(['POST /research/logistics']);
    expect(calls).toEqual([]);
    expect(document.getElementById('game-notice')?.textContent).toBe('Crédits insuffisants (400 nécessaires)');
  });

  test('a slow research read of the economy refresh never draws over the tree read after a purchase', async () => {
    let release!: () => void;
    answers['/research'] = { body: { unlockedTechs: [] }, gate: new Promise<void>((r) => (release = r)) };
    showMainLayout();
    await flush();
    expect(requests).toContain('GET /research');
    answers['/research'] = { body: { unlockedTechs: ['basic_transport', 'metallurgy'] } };
    await hudCallbacks.onResearchTech('metallurgy');
    release();
    await flush();
    const trees = calls.filter((c) => c.startsWith('renderResearchTree'));
    expect(trees.at(-1)).toMatch(/^renderResearchTree\(\["basic_transport","metallurgy"\]/);
    expect(trees.some((c) => c.startsWith('renderResearchTree([]'))).toBe(false);
  });

  test('a research refusal that arrives after sign-out shows nothing', async () => {
    let release!: () => void;
    answers['/research/logistics'] = { status: 402, body: { error: 'insufficient credits, need 400' }, gate: new Promise<void>((r) => (release = r)) };
    const pending = hudCallbacks.onResearchTech('logistics');
    await flush();
    signOut();
    release();
    await pending;
    expect(document.getElementById('game-notice')).toBeNull();
  });
});
