import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BufferGeometry, Mesh, MeshStandardMaterial, PerspectiveCamera, Ray, Scene, Vector3 } from 'three';
import type { Id, InteriorModule, Planet } from '../../core/types';
import type { PlanetObject } from '../../system/context';

vi.mock('../../core/api', () => ({ getInterior: vi.fn(), putInterior: vi.fn() }));
vi.mock('../../surface/surface', () => ({ reloadSurface: vi.fn(async () => {}) }));
const api = await import('../../core/api');
const surface = await import('../../surface/surface');
// the editor and the parts beside it, as one
const editor = {
  ...(await import('../../interior/editor')),
  ...(await import('../../interior/room')),
  ...(await import('../../interior/tools')),
  ...(await import('../../interior/preview')),
};
const { InteriorState, closeInteriorRecord } = await import('../../interior/state');
const { SurfaceState } = await import('../../surface/state');
const { HudState } = await import('../../hud/state');
const { pointerNDC } = await import('../../system/view');
const { CameraTween, RenderContext, SystemObjects } = await import('../../system/context');
const { clearNotice } = await import('../../hud/notice');
const { notLoadedText } = await import('../../interior/save');

const getInterior = vi.mocked(api.getInterior);
const putInterior = vi.mocked(api.putInterior);

const planet: Planet = { id: 'P', name: 'Aro', angle: 0, biome: 'desert', size: 'medium', resources: [{ resourceType: 'metal_ore', richness: 1 }] };
const planetObject = { planet, worldPos: new Vector3(30, 0, 0), radius: 2 } as unknown as PlanetObject;
let scene: Scene;
let camera: PerspectiveCamera;
const controls = { target: new Vector3(), enabled: true };

const overlay = () => document.getElementById('base-build-overlay')!;
const panelText = (cls: string) => overlay().querySelector(`.${cls}`)?.textContent ?? null;
const notice = () => document.getElementById('game-notice')?.textContent ?? null;
const list = (id: Id = 'F') => InteriorState.modulesByFac.get(id) ?? [];
const flush = () => new Promise((r) => setTimeout(r, 0));
async function settled(): Promise<void> {
  for (let i = 0; i < 20 && (InteriorState.saving || InteriorState.pendingSaves.size > 0); i++) await flush();
}
const mod = (moduleType: string, x: number, z: number): InteriorModule => ({ id: `s${x}${z}`, moduleType, x, z, level: 1, direction: null });

/** A click straight down onto a cell of the open floor. */
function clickCell(x: number, z: number): void {
  const origin = InteriorState.room!.root.position.clone().add(new Vector3(x, 10, z));
  editor.handleInteriorClick(new Ray(origin, new Vector3(0, -1, 0)));
}
function chooseTool(tool: string): void {
  overlay().querySelector<HTMLButtonElement>(`[data-tool="${tool}"]`)!.click();
}
/** Points the pointer (for the per-frame preview) at a floor point of the open interior. */
function hover(x: number, z: number): void {
  camera.updateMatrixWorld();
  const p = InteriorState.room!.root.position.clone().add(new Vector3(x, 0, z)).project(camera);
  pointerNDC.set(p.x, p.y);
  editor.updateInteriorPreview();
}
/** Opens F with the service answering `stored`, and lands the camera where the flight ends. */
async function open(stored: InteriorModule[] = [], id: Id = 'F'): Promise<void> {
  getInterior.mockResolvedValueOnce(stored);
  await editor.enterInterior(id);
  camera.position.copy(CameraTween.lerpToPos!);
  camera.lookAt(CameraTween.lerpToTarget!);
}

beforeEach(() => {
  document.body.replaceChildren();
  document.body.className = '';
  const ov = document.createElement('div');
  ov.id = 'base-build-overlay';
  ov.hidden = true;
  document.body.append(ov);
  scene = new Scene();
  camera = new PerspectiveCamera(50, 1280 / 800, 0.1, 1000);
  camera.position.set(30, 1, 6);
  controls.target.set(30, 0, 0);
  controls.enabled = true;
  Object.assign(RenderContext, { scene, camera, controls });
  SystemObjects.planetObjects = [planetObject];
  SurfaceState.activePlanetId = 'P';
  SurfaceState.selectedPlanet = planet;
  HudState.paletteTool = null;
  SurfaceState.routePending = null;
  SurfaceState.facilities = [
    { id: 'F', facilityType: 'mining_building', phi: 1, theta: 1, level: 1 },
    { id: 'F2', facilityType: 'mining_building', phi: 1, theta: 2, level: 2 },
    { id: 'W', facilityType: 'warehouse', phi: 1, theta: 3 },
  ];
  // F hauls to the warehouse by a transport route; F2 only by its own pad.
  SurfaceState.routes = [{ id: 'R', fromFacilityId: 'W', toFacilityId: 'F' }];
  SurfaceState.research = { unlockedTechs: [] };
  InteriorState.modulesByFac.clear();
  InteriorState.pendingSaves.clear();
  InteriorState.saving = false;
  InteriorState.savingFacilityId = null;
  CameraTween.baseBuildReturnPose = null;
  CameraTween.lerpToPos = null;
  CameraTween.lerpToTarget = null;
  getInterior.mockReset();
  putInterior.mockReset();
  putInterior.mockImplementation(async (_id, modules) => modules.map((m, i) => ({ ...m, id: `m${i}` })));
  vi.mocked(surface.reloadSurface).mockClear();
});
afterEach(() => {
  editor.exitInterior({ restoreCamera: false, refreshSurface: false });
  clearNotice();
  Object.assign(RenderContext, { scene: null, camera: null, controls: null });
  SystemObjects.planetObjects = [];
});

describe('opening the editor', () => {
  it.each([
    ['a warehouse', 'W'],
    ['an unknown facility', 'X'],
  ])('does nothing for %s', async (_name, id) => {
    await editor.enterInterior(id);
    expect(InteriorState.active).toBe(false);
    expect(getInterior).not.toHaveBeenCalled();
    expect(scene.children).toHaveLength(0);
  });

  it('does nothing without a scene', async () => {
    RenderContext.scene = null;
    await editor.enterInterior('F');
    expect(InteriorState.active).toBe(false);
  });

  it('builds the floor far below the planet and flies there, remembering the way back', async () => {
    await open();
    const root = InteriorState.room!.root;
    // max(3.6 x 2, 2.25 x 4, 12) = 12 below the planet's centre
    expect(root.position.toArray()).toEqual([30, -12, 0]);
    expect(scene.children).toContain(root);
    expect(InteriorState.room!.floor.userData.baseFloor).toBe(true);
    expect(InteriorState).toMatchObject({ active: true, facilityId: 'F', facilityLevel: 1, halfExtent: 4, selectedTool: 'extractor', listStatus: 'ready' });
    expect(CameraTween.lerpToPos!.toArray()).toEqual([30.8, -12 + 7.8, 6.2]);
    expect(CameraTween.lerpToTarget!.toArray()).toEqual([30, -12, 0]);
    expect(CameraTween.lerpFactor).toBeGreaterThanOrEqual(0.025);
    expect(CameraTween.lerpFactor).toBeLessThanOrEqual(0.035);
    expect(controls.enabled).toBe(false);
    expect(CameraTween.baseBuildReturnPose!.position.toArray()).toEqual([30, 1, 6]);
    expect(document.body.classList.contains('interior-mode')).toBe(true);
    expect(panelText('bb-title')).toBe('INTÉRIEUR — Bâtiment minier Nv.1');
  });

  it.each([
    ['a small planet', 2, 4, -12],
    ['a big planet', 5, 4, -18],
    ['a level-4 building on a small planet (2.25 h wins)', 1, 7, -15.75],
  ])('floor depth under %s', (_name, radius, h, y) => {
    expect(editor.interiorOrigin({ worldPos: new Vector3(0, 0, 0), radius } as PlanetObject, h).y).toBeCloseTo(y);
  });

  it('floor at (0, -24, 0) without a planet; the flight lasts about 160 frames whatever the distance', () => {
    expect(editor.interiorOrigin(undefined, 4).toArray()).toEqual([0, -24, 0]);
    expect(editor.entryFlightFactor(0.5)).toBe(0.025);
    expect(editor.entryFlightFactor(1e6)).toBe(0.035);
    const f = editor.entryFlightFactor(10);
    expect(10 * Math.pow(1 - f, 160)).toBeCloseTo(0.08, 3);
  });

  it('a level-2 building gets a 9 x 9 floor', async () => {
    await open([], 'F2');
    expect(InteriorState.halfExtent).toBe(5);
    expect(panelText('bb-title')).toBe('INTÉRIEUR — Bâtiment minier Nv.2');
    clickCell(4, -4);
    clickCell(5, 0);
    expect(list('F2').map((m) => [m.x, m.z])).toEqual([[4, -4]]);
  });

  it('the stored list is drawn: one mesh per record, a light above each known module', async () => {
    const stored = [mod('extractor', 0, 0), mod('foundry', 1, 0), { ...mod('conveyor', 50, 50), direction: '1,0' }, mod('reactor', 2, 2), { ...mod('conveyor', 52, 52), direction: 'up' }];
    await open(stored);
    expect(InteriorState.activeMeshes.map((m) => [m.userData.moduleX, m.userData.moduleZ, m.visible])).toEqual([
      [0, 0, true],
      [1, 0, true],
      [50, 50, true],
      [2, 2, true],
      [52, 52, false],
    ]);
    expect(InteriorState.statusIndicators).toHaveLength(2);
    const strip = InteriorState.activeMeshes[2] as Mesh;
    expect(strip.position.toArray()).toEqual([0.5, 0.04, 0]);
    // The unknown type is drawn as a drill.
    expect(((InteriorState.activeMeshes[3] as Mesh).material as MeshStandardMaterial).color.getHex()).toBe(0xf59e0b);
  });

  it('an answer for an earlier visit is dropped', async () => {
    let answer!: (v: InteriorModule[]) => void;
    getInterior.mockReturnValueOnce(new Promise((r) => (answer = r)));
    const first = editor.enterInterior('F');
    editor.exitInterior({ restoreCamera: false, refreshSurface: false });
    await open([mod('foundry', 2, 2)], 'F2');
    answer([mod('extractor', 0, 0)]);
    await first;
    expect(InteriorState.modulesByFac.has('F')).toBe(false);
    expect(list('F2')).toHaveLength(1);
  });

  it('a second visit shows the kept list until the fresh one arrives, then draws the fresh one', async () => {
    await open([mod('extractor', 0, 0), mod('foundry', 1, 0)]);
    editor.exitInterior({ restoreCamera: false, refreshSurface: false });
    let answer!: (v: InteriorModule[]) => void;
    getInterior.mockReturnValueOnce(new Promise((r) => (answer = r)));
    const visit = editor.enterInterior('F');
    expect(overlay().querySelector('[data-tool="foundry"] .bb-tool-count')!.textContent).toBe('1');
    expect(InteriorState.activeMeshes).toHaveLength(0);
    answer([mod('extractor', 0, 0)]);
    await visit;
    expect(overlay().querySelector('[data-tool="foundry"] .bb-tool-count')!.textContent).toBe('0');
    expect(InteriorState.activeMeshes).toHaveLength(1);
  });
});

describe('clicks', () => {
  it('a player builds a complete chain with four modules and three conveyors', async () => {
    await open();
    const cells: [string, number, number][] = [
      ['extractor', -2, 0],
      ['foundry', -1, 1],
      ['constructor', 1, 1],
      ['landing_pad', 2, -2],
    ];
    for (const [type, x, z] of cells) {
      chooseTool(type);
      clickCell(x, z);
    }
    expect(panelText('bb-status-need')).toBe('Relier via convoyeur : Foreuse, Fonderie, Constructeur, Pad drone');
    chooseTool('conveyor');
    expect(panelText('bb-hint')).toBe('Cliquer sur un module source, puis destination');
    for (let i = 0; i < 3; i++) {
      clickCell(cells[i][1], cells[i][2]);
      expect(panelText('bb-conv-pending')).toBe(`Source (${cells[i][1]}, ${cells[i][2]}) — cliquer sur destination`);
      clickCell(cells[i + 1][1], cells[i + 1][2]);
    }
    await settled();
    expect(panelText('bb-status-ok')).toBe('✓ Chaîne complète — production active');
    expect(panelText('bb-prod-rate-ok')).toBe('+24/min');
    expect(panelText('bb-prod-detail')).toBe('2/tick · 1 foreuse(s) nv.1');
    expect(list().filter((m) => m.moduleType === 'conveyor').map((m) => [m.x, m.z, m.direction])).toEqual([
      [48, 50, '-1,1'],
      [49, 51, '1,1'],
      [51, 51, '2,-2'],
    ]);
    // Changes go out as the whole list (those made during a save in one follow-up); the last holds all seven.
    expect(putInterior.mock.calls.at(-1)![1]).toHaveLength(7);
    expect(list().every((m) => String(m.id).startsWith('m'))).toBe(true);
    expect(InteriorState.statusIndicators.map((l) => ((l as Mesh).material as MeshStandardMaterial).emissive.getHex())).toEqual(Array(4).fill(0x22c55e));
  });

  it('module tools: the cell under the click, nothing off the floor or on a module; the tool stays', async () => {
    await open([mod('foundry', 1, 1)]);
    clickCell(0.4, -0.4);
    clickCell(3.6, 0); // rounds to 4: off a level-1 floor
    clickCell(1.2, 0.8); // the foundry's cell
    clickCell(-3, 3);
    expect(list().map((m) => [m.moduleType, m.x, m.z])).toEqual([
      ['foundry', 1, 1],
      ['extractor', 0, 0],
      ['extractor', -3, 3],
    ]);
    expect(InteriorState.selectedTool).toBe('extractor');
    await settled();
    expect(putInterior.mock.calls.at(-1)![1]).toHaveLength(3);
  });

  it('conveyor tool: a second outgoing conveyor is refused with its text; clicking the source again cancels silently', async () => {
    await open([mod('extractor', 0, 0), mod('foundry', 2, 0), mod('constructor', 0, 2), { ...mod('conveyor', 50, 50), direction: '2,0' }]);
    chooseTool('conveyor');
    clickCell(0, 0);
    clickCell(0, 2);
    expect(notice()).toBe('Ce module a déjà un convoyeur sortant.');
    expect(InteriorState.conveyorFrom).toBeNull();
    clearNotice();
    clickCell(2, 0);
    clickCell(2, 0);
    expect(InteriorState.conveyorFrom).toBeNull();
    expect(notice()).toBeNull();
    clickCell(1, 0); // the strip: no source is picked on a conveyor
    expect(InteriorState.conveyorFrom).toBeNull();
    expect(putInterior).not.toHaveBeenCalled();
  });

  it('delete tool: a module goes with its outgoing conveyor, the one leading into it stays', async () => {
    await open([mod('extractor', 0, 0), mod('foundry', 2, 0), mod('constructor', -2, 0), { ...mod('conveyor', 50, 50), direction: '2,0' }, { ...mod('conveyor', 48, 50), direction: '0,0' }]);
    chooseTool('delete');
    clickCell(0, 0);
    expect(list().map((m) => m.moduleType + m.x)).toEqual(['foundry2', 'constructor-2', 'conveyor48']);
    clickCell(3, 3); // empty floor
    expect(putInterior).toHaveBeenCalledTimes(1);
  });

  it('choosing a tool in the panel cancels a pending source; a click with no tool does nothing', async () => {
    await open([mod('extractor', 0, 0)]);
    chooseTool('conveyor');
    clickCell(0, 0);
    chooseTool('foundry');
    expect(InteriorState.conveyorFrom).toBeNull();
    expect(overlay().querySelector('.bb-tool-active')!.getAttribute('data-tool')).toBe('foundry');
    InteriorState.selectedTool = null;
    clickCell(1, 1);
    expect(list()).toHaveLength(1);
  });
});

describe('a list that could not be read', () => {
  it('blocks every edit, says so, and offers to reload', async () => {
    getInterior.mockRejectedValueOnce(new Error('Service indisponible'));
    await editor.enterInterior('F');
    expect(InteriorState.listStatus).toBe('failed');
    expect(overlay().querySelector('.bb-load-failed')!.textContent).toContain('Chargement impossible');
    clickCell(0, 0);
    expect(notice()).toBe(notLoadedText());
    expect(list()).toEqual([]);
    expect(putInterior).not.toHaveBeenCalled();

    getInterior.mockResolvedValueOnce([mod('foundry', 1, 1)]);
    overlay().querySelector<HTMLButtonElement>('.bb-reload-btn')!.click();
    await flush();
    expect(InteriorState.listStatus).toBe('ready');
    expect(overlay().querySelector('.bb-load-failed')).toBeNull();
    clickCell(0, 0);
    expect(putInterior.mock.calls[0][1].map((m) => m.moduleType)).toEqual(['foundry', 'extractor']);
  });

  it('an unreadable answer counts as a failed load', async () => {
    getInterior.mockResolvedValueOnce([{ moduleType: 'foundry', x: 'a', z: 0 }] as unknown as InteriorModule[]);
    await editor.enterInterior('F');
    expect(InteriorState.listStatus).toBe('failed');
  });

  it('clicks before the list arrives are refused', async () => {
    let answer!: (v: InteriorModule[]) => void;
    getInterior.mockReturnValueOnce(new Promise((r) => (answer = r)));
    const visit = editor.enterInterior('F');
    clickCell(0, 0);
    expect(notice()).toBe('Intérieur en cours de chargement…');
    answer([]);
    await visit;
    expect(putInterior).not.toHaveBeenCalled();
  });

  it('coming back while the last edits are still being saved keeps them over the older stored list', async () => {
    await open();
    let answer!: (v: InteriorModule[]) => void;
    putInterior.mockReturnValueOnce(new Promise((r) => (answer = r)));
    clickCell(0, 0);
    editor.exitInterior({ restoreCamera: false, refreshSurface: false });
    await open([]); // the service has not stored the drill yet
    expect(list().map((m) => m.moduleType)).toEqual(['extractor']);
    answer([{ ...mod('extractor', 0, 0), id: 'srv1' }]);
    await flush();
    expect(list()[0].id).toBe('srv1');
  });
});

describe('no edit is lost when the player leaves and comes back while saves are out', () => {
  // Drill A is being saved, drill B waits for its follow-up save; the player reopens the building
  // and the stored list (A only, read before B was saved) arrives before, between or after the
  // two save answers.
  it.each([
    ['A saved, then the list, then B saved', ['a', 'list', 'b']],
    ['the list, then A saved, then B saved', ['list', 'a', 'b']],
    ['A saved, B saved, then the list', ['a', 'b', 'list']],
  ])('%s', async (_name, order) => {
    await open();
    const answers: Record<string, () => void> = {};
    const held = (name: string) => (_id: Id, modules: InteriorModule[]) =>
      new Promise<InteriorModule[]>((r) => (answers[name] = () => r(modules.map((m, i) => ({ ...m, id: `${name}${i}` })))));
    putInterior.mockImplementationOnce(held('a')).mockImplementationOnce(held('b'));
    clickCell(0, 0);
    clickCell(1, 0);
    expect(InteriorState.pendingSaves.has('F')).toBe(true);
    editor.exitInterior({ restoreCamera: false, refreshSurface: false });

    getInterior.mockReturnValueOnce(new Promise((r) => (answers.list = () => r([{ ...mod('extractor', 0, 0), id: 'a0' }]))));
    const reopened = editor.enterInterior('F');
    for (const which of order) {
      await flush();
      answers[which]();
      await flush();
    }
    await reopened;
    await settled();

    expect(notice()).not.toBe(notLoadedText());
    const cells = (modules: InteriorModule[]) => modules.map((m) => `${m.moduleType}@${m.x},${m.z}`).sort();
    expect(putInterior).toHaveBeenCalledTimes(2);
    expect(cells(putInterior.mock.calls[1][1])).toEqual(['extractor@0,0', 'extractor@1,0']);
    expect(cells(list())).toEqual(['extractor@0,0', 'extractor@1,0']);
    expect(InteriorState.listStatus).toBe('ready');
    expect(InteriorState.activeMeshes).toHaveLength(2);
  });
});

describe('the per-frame preview', () => {
  it('the ghost follows the pointer to a cell, turns red on a module, and goes with the delete tool', async () => {
    await open([mod('foundry', 1, 1)]);
    hover(-1.8, 2.2);
    const ghost = InteriorState.bbGhostMesh as Mesh;
    expect(ghost.visible).toBe(true);
    expect(ghost.position.toArray()).toEqual([-2, 0.36, 2]);
    expect((ghost.material as MeshStandardMaterial).color.getHex()).toBe(0xf59e0b);
    expect((ghost.material as MeshStandardMaterial).opacity).toBe(0.45);
    hover(1.1, 0.9);
    expect((ghost.material as MeshStandardMaterial).color.getHex()).toBe(0xff3333);
    chooseTool('foundry');
    hover(0, 0);
    expect(InteriorState.bbGhostMesh).not.toBe(ghost);
    expect(InteriorState.bbGhostMesh!.userData.ghostType).toBe('foundry');
    hover(5, 0); // off the floor
    expect(InteriorState.bbGhostMesh).toBeNull();
    hover(0, 0);
    chooseTool('delete');
    hover(0, 0);
    expect(InteriorState.bbGhostMesh).toBeNull();
  });

  it('the conveyor line runs from the source to the module under the pointer, or to the floor point', async () => {
    await open([mod('extractor', 0, 0), mod('foundry', 2, -2)]);
    chooseTool('conveyor');
    hover(1, 1);
    expect(InteriorState.conveyorPreviewLine?.visible ?? false).toBe(false);
    clickCell(0, 0);
    hover(2, -2);
    const line = InteriorState.conveyorPreviewLine!;
    const pos = line.geometry.getAttribute('position');
    expect(line.visible).toBe(true);
    [pos.getX(0), pos.getY(0), pos.getZ(0), pos.getX(1), pos.getY(1), pos.getZ(1)].forEach((v, i) => expect(v).toBeCloseTo([0, 0.1, 0, 2, 0.1, -2][i]));
    hover(-1.5, 2.25);
    expect(pos.getX(1)).toBeCloseTo(-1.5);
    expect(pos.getZ(1)).toBeCloseTo(2.25);
    expect(InteriorState.conveyorPreviewLine).toBe(line);
  });
});

describe('closing the editor', () => {
  it('flies back, looking at the planet, reloads the surface, and frees every interior object', async () => {
    await open([mod('extractor', 0, 0), mod('foundry', 1, 0), { ...mod('conveyor', 50, 50), direction: '1,0' }]);
    hover(2, 2);
    const freed = vi.spyOn(BufferGeometry.prototype, 'dispose');
    const root = InteriorState.room!.root;
    overlay().querySelector<HTMLButtonElement>('#base-build-exit')!.click();
    // 3 meshes, 2 lights, the ghost, the floor, the grid and the border
    expect(freed.mock.calls.length).toBeGreaterThanOrEqual(9);
    freed.mockRestore();
    expect(scene.children).not.toContain(root);
    expect(InteriorState).toMatchObject({ active: false, facilityId: null, selectedTool: null, room: null, halfExtent: 0, bbGhostMesh: null });
    expect(InteriorState.activeMeshes).toHaveLength(0);
    expect(CameraTween.lerpToPos!.toArray()).toEqual([30, 1, 6]);
    expect(CameraTween.lerpToTarget!.toArray()).toEqual([30, 0, 0]);
    expect(CameraTween.lerpFactor).toBe(0.06);
    expect(CameraTween.baseBuildReturnPose).toBeNull();
    expect(surface.reloadSurface).toHaveBeenCalledWith(planet);
    expect(overlay().hidden).toBe(true);
    expect(overlay().childElementCount).toBe(0);
    expect(document.body.classList.contains('interior-mode')).toBe(false);
    // The kept list stays for the next visit.
    expect(list()).toHaveLength(3);
  });

  it('the view teardown (record closed, then the scene cleared) leaves nothing and leaves interior mode', async () => {
    await open([mod('extractor', 0, 0)]);
    hover(1, 1);
    const root = InteriorState.room!.root;
    closeInteriorRecord();
    editor.clearInteriorScene();
    expect(scene.children).not.toContain(root);
    expect(InteriorState).toMatchObject({ room: null, bbGhostMesh: null, listStatus: 'none' });
    expect(InteriorState.activeMeshes).toHaveLength(0);
    expect(document.body.classList.contains('interior-mode')).toBe(false);
  });

  it('entering or leaving a surface closes it without a flight or a reload', async () => {
    await open();
    CameraTween.lerpToPos = null;
    CameraTween.lerpToTarget = null;
    editor.exitInterior({ restoreCamera: false, refreshSurface: false });
    expect(CameraTween.lerpToPos).toBeNull();
    expect(surface.reloadSurface).not.toHaveBeenCalled();
    expect(InteriorState.active).toBe(false);
  });
});

describe('the production the panel shows', () => {
  it('depends on where the building stands, as the tick does', () => {
    expect(editor.interiorSite('F')).toEqual({ richness: 1, linked: true, techs: [], hasWarehouse: true });
    expect(editor.interiorSite('F2')).toEqual({ richness: 1, linked: false, techs: [], hasWarehouse: true });
    SurfaceState.routes = [{ id: 'R2', fromFacilityId: 'F', toFacilityId: 'F2' }];
    SurfaceState.research = { unlockedTechs: ['logistics'] };
    SystemObjects.planetObjects = [{ ...planetObject, planet: { ...planet, resources: [{ resourceType: 'metal_ore', richness: 0.4 }, { resourceType: 'ice', richness: 0.9 }] } }];
    // a route between two mining buildings does not reach the warehouse
    expect(editor.interiorSite('F')).toEqual({ richness: 0.4, linked: false, techs: ['logistics'], hasWarehouse: true });
    SurfaceState.facilities = SurfaceState.facilities.filter((f) => f.facilityType !== 'warehouse');
    expect(editor.interiorSite('F').hasWarehouse).toBe(false);
  });
});

describe('Escape', () => {
  const escape = (target: EventTarget = document.body): void => {
    target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  };

  it('leaves the editor and flies back, once; typed into a field it does nothing', async () => {
    await open();
    const field = document.createElement('input');
    document.body.append(field);
    escape(field);
    expect(InteriorState.active).toBe(true);
    escape();
    expect(InteriorState.active).toBe(false);
    expect(document.body.classList.contains('interior-mode')).toBe(false);
    expect(CameraTween.lerpToPos).not.toBeNull();
    // closed, the editor no longer listens: a later Escape reloads nothing
    vi.mocked(surface.reloadSurface).mockClear();
    escape();
    expect(surface.reloadSurface).not.toHaveBeenCalled();
  });
});
