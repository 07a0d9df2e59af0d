import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Quaternion, Ray, Vector3, type Material, type Mesh, type Object3D } from 'three';
import type { LightningArc } from '../../surface/lamps';

vi.mock('../../core/api', () => ({
  getFacilities: vi.fn(),
  getRoutes: vi.fn(),
  getPlanetStats: vi.fn(),
  getResearch: vi.fn(),
  getWarehouseInventory: vi.fn(),
  placeFacility: vi.fn(),
  deleteFacility: vi.fn(),
  createRoute: vi.fn(),
}));
vi.mock('../../hud/surfaceHud', () => ({ showPlanetBar: vi.fn(), syncSurfaceHud: vi.fn() }));
vi.mock('../../hud/topBar', () => ({ updateWarehouseCells: vi.fn() }));
vi.mock('../../hud/tutorial', () => ({ renderTutorial: vi.fn() }));
vi.mock('../../hud/notice', () => ({ showNotice: vi.fn() }));
vi.mock('../../hud/palette', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../hud/palette')>();
  return { cancelPlacement: vi.fn(real.cancelPlacement) };
});
const api = await import('../../core/api');
const { showNotice } = await import('../../hud/notice');
const { cancelPlacement } = await import('../../hud/palette');
const { syncSurfaceHud } = await import('../../hud/surfaceHud');
const { updateWarehouseCells } = await import('../../hud/topBar');
const { SessionState } = await import('../../core/state');
const { AdminState } = await import('../../admin/state');
const { brightnessIO, clearBrightnessCache } = await import('../../system/brightness');
const { SurfaceState } = await import('../../surface/state');
const { RenderContext } = await import('../../system/context');
const { HudState } = await import('../../hud/state');
const { setSurfaceHooks } = await import('../../surface/hooks');
const { FacilityFrontAngles, FacilityFrontAnglesDefaults, resetTuning } = await import('../../surface/tuning');
const { reloadSurface } = await import('../../surface/surface');
const { clearSurfaceScene, faceRoutePartner, rebuildSurfaceMarkers, routePartnerMap, shownExtractors } = await import('../../surface/rebuild');
const { handleSurfaceClick } = await import('../../surface/clicks');
const { updateSurfaceFrame } = await import('../../surface/frame');
const { shownLampEffects } = await import('../../surface/lamps');
const { shownRoutes } = await import('../../surface/routes');
const { modelTemplates } = await import('../../surface/models');
const { planetHotspots } = await import('@vexmoor/rules/hotspots');
const { planet, stage } = await import('./fixture');

const ore = planetHotspots(planet).filter((h) => h.resourceType === 'metal_ore');
const facilities = [
  { id: 'f-1', facilityType: 'mining_building', phi: ore[0].phi + 0.01, theta: ore[0].theta },
  { id: 'f-2', facilityType: 'warehouse', phi: ore[0].phi + 0.25, theta: ore[0].theta },
  { id: 'f-3', facilityType: 'depot', phi: 2.5, theta: 4 },
];
const routes = [{ id: 'r-1', fromFacilityId: 'f-1', toFacilityId: 'f-2' }];
const hooks = { enterInterior: vi.fn(), adminGizmoClick: vi.fn() };
const settle = () => new Promise((r) => setTimeout(r, 0));

function answer(f = facilities, r = routes): void {
  vi.mocked(api.getFacilities).mockResolvedValue(f.map((x) => ({ ...x })));
  vi.mocked(api.getRoutes).mockResolvedValue(r.map((x) => ({ ...x })));
  vi.mocked(api.getPlanetStats).mockResolvedValue({ credits: 1000 });
  vi.mocked(api.getResearch).mockResolvedValue({ unlockedTechs: [] });
  vi.mocked(api.getWarehouseInventory).mockResolvedValue([{ resourceType: 'metal', amount: 3 }]);
}

/** A ray from 6 radii out straight down onto a facility's marker. */
function rayAt(id: string): Ray {
  const marker = SurfaceState.facilityMarkers.get(id)!;
  const po = marker.parent!.children[0];
  // the frame loop keeps world matrices current; here no frame is drawn
  marker.parent!.updateMatrixWorld(true);
  const dir = marker.position.clone().sub(po.position).normalize();
  return new Ray(po.position.clone().addScaledVector(dir, 12), dir.clone().negate());
}

let po: ReturnType<typeof stage>;

beforeEach(async () => {
  clearBrightnessCache();
  vi.spyOn(brightnessIO, 'loadImage').mockRejectedValue(new Error('no pictures here'));
  setSurfaceHooks(hooks);
  po = stage();
  SessionState.isAdminSession = false;
  AdminState.extractorGizmoEnabled = false;
  answer();
  await reloadSurface(planet);
  await settle();
});
afterEach(() => {
  clearSurfaceScene();
  vi.clearAllMocks();
  vi.restoreAllMocks();
  resetTuning(FacilityFrontAngles, FacilityFrontAnglesDefaults);
});

describe('reload and rebuild', () => {
  it('draws an extractor, a warehouse sphere and a white sphere, occupying the ore deposit', () => {
    expect([...SurfaceState.facilityMarkers.keys()]).toEqual(['f-1', 'f-2', 'f-3']);
    const extractor = SurfaceState.facilityMarkers.get('f-1')!;
    expect(extractor.userData).toMatchObject({ facilityId: 'f-1', facilityType: 'mining_building', hotspotKey: ore[0].key, sharedModel: true });
    expect([SurfaceState.occupiedDeposits.size, SurfaceState.occupiedDeposits.has(ore[0].key)]).toEqual([1, true]);
    expect(SurfaceState.occupiedDeposits.keyOf('f-1')).toBe(ore[0].key);
    expect(SurfaceState.hotspotStates.find((s) => s.sprite.userData.hotspotKey === ore[0].key)!.sprite.material.opacity).toBe(0);
    const spheres = ['f-2', 'f-3'].map((id) => SurfaceState.facilityMarkers.get(id) as Mesh);
    expect(spheres.map((s) => (s.material as any).color.getHex())).toEqual([0x22d3ee, 0xffffff]);
    expect(spheres.every((s) => s.userData.sharedModel === false && s.userData.hotspotKey === '')).toBe(true);
    expect(updateWarehouseCells).toHaveBeenCalledWith([{ resourceType: 'metal', amount: 3 }], 'f-2', expect.any(Number));
    expect(SurfaceState.routeLines.size).toBe(1);
  });

  it('tags every extractor node but the lightning group, and draws the platform in one grey material of its own', () => {
    const extractor = SurfaceState.facilityMarkers.get('f-1')!;
    const untagged: Object3D[] = [];
    extractor.traverse((n) => {
      if (n.userData.facilityId !== 'f-1') untagged.push(n);
    });
    const group = extractor.userData.lightningGroup as Object3D;
    expect(untagged).toEqual([group]);
    const platforms = shownExtractors()!.copies.meshes.filter((m) => m.userData.extractorPart === 'plateforme');
    expect(platforms.map((m: any) => m.material.color.getHex())).toEqual([0x8c8c8c]);
    // the template keeps its own colour
    const template = modelTemplates.loaded.get('extractor')!;
    const own: number[] = [];
    template.traverse((n: any) => n.isMesh && n.userData.extractorPart === 'plateforme' && own.push(n.material.color.getHex()));
    expect(own).toEqual([0xff0000]);
    expect((extractor.userData.lampHalos as Object3D[])[0].userData.facilityId).toBe('f-1');
  });

  it('the same planet record gives the same deposits and keys at every rebuild', async () => {
    const keys = () => SurfaceState.hotspotStates.map(({ sprite: s }) => [s.userData.hotspotKey, s.position.toArray()]);
    const first = keys();
    await rebuildSurfaceMarkers(po);
    expect(keys()).toEqual(first);
    expect([SurfaceState.occupiedDeposits.size, SurfaceState.occupiedDeposits.has(ore[0].key)]).toEqual([1, true]);
  });

  it('the admin gizmo is attached once the drones exist, so a drone can be its target', async () => {
    const { SystemHooks } = await import('../../system/hooks');
    const seen: number[] = [];
    const kept = SystemHooks.attachAdminGizmo;
    SystemHooks.attachAdminGizmo = () => void seen.push(SurfaceState.drones.length);
    try {
      await rebuildSurfaceMarkers(po);
    } finally {
      SystemHooks.attachAdminGizmo = kept;
    }
    expect(seen).toEqual([1]);
  });

  it('overlapping rebuilds end with exactly one set of objects', async () => {
    await Promise.all([rebuildSurfaceMarkers(po), rebuildSurfaceMarkers(po), rebuildSurfaceMarkers(po)]);
    const scene = po.mesh.parent!;
    const markers = scene.children.filter((c) => c.userData.facilityId !== undefined);
    expect(markers.length).toBe(3);
    expect(scene.children.filter((c) => c.userData.hotspotKey !== undefined && c.userData.facilityId === undefined).length).toBe(4);
    expect(scene.children.filter((c) => c.userData.routeId !== undefined).length).toBe(1); // the drone
    // drawn: the extractor's three parts, its halos, the drone; the arcs and the route lines
    const drawn = scene.children.filter((c: any) => c.isInstancedMesh || c.isLineSegments).map((c) => c.name);
    expect(drawn.length).toBe(7);
    expect(drawn.filter((n) => n === 'lamp halos' || n === 'lightning arcs' || n === 'routes')).toEqual(['lamp halos', 'lightning arcs', 'routes']);
  });

  it('a reload that is shown switches the surface HUD to that planet', () => {
    // the beforeEach reload
    expect(syncSurfaceHud).toHaveBeenCalledTimes(1);
    expect(syncSurfaceHud).toHaveBeenCalledWith(planet);
  });

  it('answers that arrive after another planet was entered are dropped, and leave the HUD alone', async () => {
    vi.mocked(syncSurfaceHud).mockClear();
    let late!: (f: unknown) => void;
    vi.mocked(api.getFacilities).mockReturnValueOnce(new Promise((r) => (late = r as never)));
    const pending = reloadSurface(planet);
    SurfaceState.activePlanetId = 'p-2-1';
    late([{ id: 'f-9', facilityType: 'warehouse', phi: 1, theta: 1 }]);
    await pending;
    expect(SurfaceState.facilities.map((f) => f.id)).toEqual(['f-1', 'f-2', 'f-3']);
    expect(syncSurfaceHud).not.toHaveBeenCalled();
  });

  it('a failed reload keeps the surface and the HUD as they were', async () => {
    vi.mocked(syncSurfaceHud).mockClear();
    vi.mocked(api.getRoutes).mockRejectedValueOnce(new Error('Ressource introuvable'));
    await reloadSurface(planet);
    await settle();
    expect(SurfaceState.facilityMarkers.size).toBe(3);
    expect(syncSurfaceHud).not.toHaveBeenCalled();
  });

  it('facilities with unreadable angles are left out instead of drawn at NaN', async () => {
    answer([...facilities, { id: 'f-8', facilityType: 'warehouse', phi: 'x' as never, theta: 1 }], []);
    await reloadSurface(planet);
    await settle();
    expect([...SurfaceState.facilityMarkers.keys()]).toEqual(['f-1', 'f-2', 'f-3']);
  });

  it('a facility at a pole gets a finite pose (the look-at nudge)', async () => {
    answer([{ id: 'f-7', facilityType: 'mining_building', phi: 0, theta: 0 }, { id: 'f-6', facilityType: 'warehouse', phi: Math.PI, theta: 0 }], []);
    await reloadSurface(planet);
    await settle();
    for (const m of SurfaceState.facilityMarkers.values()) expect(m.quaternion.toArray().every(Number.isFinite)).toBe(true);
  });

  it('clearing frees what the surface made for its drawing and nothing of the template', () => {
    const extractors = shownExtractors()!;
    const lamps = shownLampEffects()!;
    const { routes: lines, drones } = shownRoutes();
    const owned = [
      ...extractors.platformMaterials(),
      lamps.halos.geometry,
      lamps.halos.material as Material,
      lamps.arcs.geometry,
      lamps.arcs.material as Material,
      lines!.lines.geometry,
      lines!.lines.material as Material,
      drones!.drawn!.meshes[0].geometry,
      (SurfaceState.facilityMarkers.get('f-2') as Mesh).geometry,
    ].map((x) => vi.spyOn(x, 'dispose'));
    const instances = [...extractors.copies.meshes, lamps.halos, ...drones!.drawn!.meshes].map((x) => vi.spyOn(x, 'dispose'));
    const shared: any[] = [];
    modelTemplates.loaded.get('extractor')!.traverse((n: any) => n.isMesh && shared.push(n.geometry, ...[n.material].flat()));
    const sharedSpies = shared.map((x) => vi.spyOn(x, 'dispose'));
    clearSurfaceScene();
    expect(owned.map((s) => s.mock.calls.length)).toEqual(owned.map(() => 1));
    expect(instances.every((s) => s.mock.calls.length === 1)).toBe(true);
    expect(sharedSpies.every((s) => s.mock.calls.length === 0)).toBe(true);
    expect(SurfaceState.facilityMarkers.size + SurfaceState.routeLines.size + SurfaceState.drones.length + SurfaceState.hotspotStates.length).toBe(0);
    expect(po.mesh.parent!.children.filter((c: any) => c.isInstancedMesh || c.isLineSegments)).toEqual([]);
  });
});

describe('facing the route partner', () => {
  it('each facility faces the other end of the first route that names it; unknown facilities are ignored', () => {
    const C = new Vector3();
    const map = routePartnerMap(C, 1, facilities, [
      { id: 'r-0', fromFacilityId: 'f-1', toFacilityId: 'f-404' },
      { id: 'r-1', fromFacilityId: 'f-1', toFacilityId: 'f-2' },
      { id: 'r-2', fromFacilityId: 'f-3', toFacilityId: 'f-1' },
    ]);
    expect([...map.keys()]).toEqual(['f-1', 'f-2', 'f-3']);
    expect(map.get('f-1')!.angleTo(new Vector3(Math.sin(facilities[1].phi) * Math.cos(facilities[1].theta), Math.cos(facilities[1].phi), Math.sin(facilities[1].phi) * Math.sin(facilities[1].theta)))).toBeLessThan(1e-9);
  });

  it.each([
    ['no front angle', 0],
    ['a front angle of 90°', 90],
  ])('an extractor turns its front toward the partner (%s)', (_name, front) => {
    FacilityFrontAngles.mining_building = front;
    const extractor = SurfaceState.facilityMarkers.get('f-1')!;
    const N = extractor.userData.extractorGizmoContext.outward as Vector3;
    const partner = SurfaceState.facilityMarkers.get('f-2')!.position.clone();
    faceRoutePartner(extractor, 'mining_building', N, partner);
    const flat = (v: Vector3) => v.addScaledVector(N, -v.dot(N)).normalize();
    const frontDir = flat(new Vector3(0, 0, 1).applyQuaternion(extractor.quaternion));
    const toPartner = flat(partner.sub(extractor.position));
    const expected = toPartner.clone().applyAxisAngle(N, (front * Math.PI) / 180);
    expect(frontDir.dot(expected)).toBeGreaterThan(0.9999);
  });

  it('a sphere looks along its normal and is not turned', () => {
    const sphere = SurfaceState.facilityMarkers.get('f-2')!;
    const before = sphere.quaternion.clone();
    faceRoutePartner(sphere, 'warehouse', sphere.position.clone().sub(po.worldPos).normalize(), new Vector3(100, 0, 0));
    expect(sphere.quaternion.equals(before)).toBe(true);
  });
});

describe('surface click', () => {
  it('with no tool, a mining building opens its interior; a warehouse is not taken', () => {
    expect(handleSurfaceClick(rayAt('f-1'), po)).toBe(true);
    expect(hooks.enterInterior).toHaveBeenCalledWith('f-1');
    expect(handleSurfaceClick(rayAt('f-2'), po)).toBe(false);
  });

  it('an administrator with the extractor gizmo on targets the building instead, whatever the tool', () => {
    SessionState.isAdminSession = true;
    AdminState.extractorGizmoEnabled = true;
    HudState.paletteTool = 'delete';
    expect(handleSurfaceClick(rayAt('f-1'), po)).toBe(true);
    expect(hooks.adminGizmoClick).toHaveBeenCalledWith('f-1');
    expect(api.deleteFacility).not.toHaveBeenCalled();
  });

  it('demolish frees the deposit at once, sends, reloads, and keeps the tool', async () => {
    vi.mocked(api.deleteFacility).mockResolvedValue(undefined);
    HudState.paletteTool = 'delete';
    expect(handleSurfaceClick(rayAt('f-1'), po)).toBe(true);
    expect(SurfaceState.occupiedDeposits.size).toBe(0);
    expect(api.deleteFacility).toHaveBeenCalledWith('f-1');
    await settle();
    expect(api.getFacilities).toHaveBeenCalledTimes(2);
    expect(HudState.paletteTool).toBe('delete');
  });

  it('demolish on a lightning arc takes the click and sends nothing', () => {
    HudState.paletteTool = 'delete';
    const extractor = SurfaceState.facilityMarkers.get('f-1')!;
    const arc = (extractor.userData.lightningArcs as LightningArc[])[0];
    extractor.updateMatrixWorld(true);
    // an arc drawn as a long line through empty space, away from the model
    const a = new Vector3(0, 0, 0).applyMatrix4(arc.group.matrixWorld);
    for (let k = 0; k < 9; k++) arc.points.set([0, (40 * k) / 8, 0], k * 3);
    Object.assign(arc, { visible: true, opacity: 0.5 });
    shownLampEffects()!.syncArcs();
    const b = new Vector3(0, 40, 0).applyMatrix4(arc.group.matrixWorld);
    const mid = a.clone().lerp(b, 0.9);
    const side = b.clone().sub(a).cross(new Vector3(1, 0, 0)).normalize();
    expect(handleSurfaceClick(new Ray(mid.clone().addScaledVector(side, 5), side.clone().negate()), po)).toBe(true);
    expect(api.deleteFacility).not.toHaveBeenCalled();
  });

  it('a click on one of several extractors names that one, also after it was moved', async () => {
    const second = { id: 'f-5', facilityType: 'mining_building', phi: ore[1].phi, theta: ore[1].theta };
    answer([...facilities, second], routes);
    await reloadSurface(planet);
    await settle();
    expect(shownExtractors()!.copies.meshes[0].count).toBe(2);
    expect(handleSurfaceClick(rayAt('f-5'), po)).toBe(true);
    expect(hooks.enterInterior).toHaveBeenLastCalledWith('f-5');
    expect(handleSurfaceClick(rayAt('f-1'), po)).toBe(true);
    expect(hooks.enterInterior).toHaveBeenLastCalledWith('f-1');
    // the gizmo moves f-5 a quarter round the planet: the next frame draws (and picks) it there
    const moved = SurfaceState.facilityMarkers.get('f-5')!;
    const ray = rayAt('f-5');
    const out = moved.position.clone().sub(po.worldPos);
    const across = out.clone().cross(new Vector3(0, 1, 0)).setLength(out.length());
    moved.position.copy(po.worldPos).add(across);
    moved.quaternion.premultiply(new Quaternion().setFromUnitVectors(out.clone().normalize(), across.clone().normalize()));
    expect(handleSurfaceClick(ray, po)).toBe(true);
    expect(hooks.enterInterior).toHaveBeenLastCalledWith('f-5');
    // the camera over its new place (a copy behind the planet is not drawn, nor met by a click)
    RenderContext.camera!.position.copy(po.worldPos).addScaledVector(across.clone().normalize(), 8);
    RenderContext.camera!.updateMatrixWorld();
    updateSurfaceFrame(po, 0.01);
    hooks.enterInterior.mockClear();
    handleSurfaceClick(ray, po);
    expect(hooks.enterInterior).not.toHaveBeenCalled();
    handleSurfaceClick(rayAt('f-5'), po);
    expect(hooks.enterInterior).toHaveBeenCalledWith('f-5');
  });

  it.each([
    ['the ghost is not snapped', null, { phi: 1, theta: 1 }],
    ['there is no ghost position', 0, null],
  ])('placement where %s shows the notice and sends nothing', (_name, idx, at) => {
    HudState.paletteTool = 'mining_building';
    SurfaceState.ghostSnappedIdx = idx;
    SurfaceState.ghostPhiTheta = at;
    expect(handleSurfaceClick(new Ray(new Vector3(0, 500, 0), new Vector3(0, 1, 0)), po)).toBe(true);
    expect(showNotice).toHaveBeenCalledWith('Placez le bâtiment sur un gisement de minerai.');
    expect(api.placeFacility).not.toHaveBeenCalled();
  });

  it('placement sends the snapped angles, then clears the tool and reloads', async () => {
    vi.mocked(api.placeFacility).mockResolvedValue({ id: 'f-5', facilityType: 'mining_building', phi: ore[1].phi, theta: ore[1].theta });
    HudState.paletteTool = 'mining_building';
    SurfaceState.ghostSnappedIdx = 1;
    SurfaceState.ghostPhiTheta = { phi: ore[1].phi, theta: ore[1].theta };
    expect(handleSurfaceClick(new Ray(new Vector3(0, 500, 0), new Vector3(0, 1, 0)), po)).toBe(true);
    // a second click before the answer sends nothing more
    handleSurfaceClick(new Ray(new Vector3(0, 500, 0), new Vector3(0, 1, 0)), po);
    expect(api.placeFacility).toHaveBeenCalledTimes(1);
    expect(api.placeFacility).toHaveBeenCalledWith('p-1-1', 'mining_building', ore[1].phi, ore[1].theta);
    await settle();
    expect(HudState.paletteTool).toBe(null);
    expect(cancelPlacement).toHaveBeenCalled();
    expect(SurfaceState.ghostPhiTheta).toBe(null);
    expect(api.getFacilities).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['another planet was entered and its building tool chosen', 'p-2-1', 'mining_building'],
    ['the route tool was chosen on this planet', 'p-1-1', 'route'],
  ])('a placement that succeeds after %s keeps that tool', async (_name, planetId, tool) => {
    let done!: (f: unknown) => void;
    vi.mocked(api.placeFacility).mockReturnValueOnce(new Promise((r) => (done = r as never)));
    HudState.paletteTool = 'mining_building';
    SurfaceState.ghostSnappedIdx = 1;
    SurfaceState.ghostPhiTheta = { phi: ore[1].phi, theta: ore[1].theta };
    handleSurfaceClick(new Ray(new Vector3(0, 500, 0), new Vector3(0, 1, 0)), po);
    SurfaceState.activePlanetId = planetId;
    HudState.paletteTool = tool;
    done({ id: 'f-5', facilityType: 'mining_building', phi: ore[1].phi, theta: ore[1].theta });
    await settle();
    expect(HudState.paletteTool).toBe(tool);
    expect(cancelPlacement).not.toHaveBeenCalled();
    SurfaceState.activePlanetId = 'p-1-1';
  });

  it.each([
    ['the service text', new Error('Crédits insuffisants (300 nécessaires)'), 'Crédits insuffisants (300 nécessaires)'],
    ['a failure without text', new Error(''), 'Construction impossible.'],
  ])('a failed placement shows %s and keeps the tool', async (_name, error, text) => {
    vi.mocked(api.placeFacility).mockRejectedValue(error);
    HudState.paletteTool = 'mining_building';
    SurfaceState.ghostSnappedIdx = 1;
    SurfaceState.ghostPhiTheta = { phi: ore[1].phi, theta: ore[1].theta };
    handleSurfaceClick(new Ray(new Vector3(0, 500, 0), new Vector3(0, 1, 0)), po);
    await settle();
    expect(showNotice).toHaveBeenCalledWith(text);
    expect(HudState.paletteTool).toBe('mining_building');
  });

  it('the route tool picks the facility that was hit', () => {
    HudState.paletteTool = 'route';
    expect(handleSurfaceClick(rayAt('f-2'), po)).toBe(true);
    expect(SurfaceState.routePending).toBe('f-2');
  });

  it('a click that hits nothing without a placing tool is not taken', () => {
    HudState.paletteTool = 'route';
    expect(handleSurfaceClick(new Ray(new Vector3(0, 500, 0), new Vector3(0, 1, 0)), po)).toBe(false);
  });
});
