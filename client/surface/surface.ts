// Surface facilities and placement: the reload of a planet's surface from the game service, the
// rebuild of every surface object (deposit badges, facility markers, routes and drones, lamp
// effects), the per-frame hook, and the player's clicks on the surface (admin gizmo, interior,
// demolish, route, placement).
import { tr } from '../core/locale';
import { Mesh, MeshBasicMaterial, Quaternion, Raycaster, SphereGeometry, Vector3, type Material, type Object3D, type Ray } from 'three';
import {
  deleteFacility,
  getFacilities,
  getPlanetStats,
  getResearch,
  getRoutes,
  getWarehouseInventory,
  placeFacility,
} from '../core/api';
import { SessionState, isCurrentSession } from '../core/state';
import { registerDebug } from '../core/debug';
import type { Facility, Id, Planet, PlanetStats, ResearchState, Route } from '../core/types';
import { RenderContext, SystemObjects, findPlanetObject, type PlanetObject } from '../system/context';
import { SystemHooks } from '../system/hooks';
import { planetTexturePath } from '../system/planets';
import { planetBrightness } from '../system/brightness';
import { showNotice } from '../hud/notice';
import { cancelPlacement } from '../hud/palette';
import { showPlanetBar, syncSurfaceHud, updateWarehouseCells } from '../hud/hud';
import { renderTutorial } from '../hud/tutorial';
import { AdminState } from '../admin/state';
import { SurfaceState } from './state';
import { isFiniteNumber } from '../core/guards';
import { HudState } from '../hud/state';
import { SurfaceHooks } from './hooks';
import { lookRotation, markerBaseRadius, surfacePoint } from './geometry';
import { applyExtractorPose, ensureSurfaceModelTemplate } from './models';
import { FacilityFrontAngles } from './tuning';
import {
  clearHotspotsAndGhost,
  createHotspotBadges,
  occupiedOreKey,
  hidePlacementGhost,
  hotspotsOf,
  planetTone,
  updateHotspotLighting,
  updatePlacementGhost,
} from './hotspots';
import { equipLampNode, equipLightning, freeLampEffects, updateLampEffects } from './lamps';
import { buildRoutes, clearRoutes, pickRouteFacility, updateDrones } from './routes';

export const WAREHOUSE_COLOUR = 0x22d3ee;
export const OTHER_MARKER_COLOUR = 0xffffff;
export const PLATFORM_GREY = 0x8c8c8c;
export const SPHERE_MARKER_OPACITY = 0.92;

export const SURFACE_NOTICES = {
  get notOnDeposit() { return tr('surface.notOnDeposit'); },
  get placementFailed() { return tr('surface.placementFailed'); },
};

const DEG = Math.PI / 180;

// ---------------------------------------------------------------- reload

/** Reloads in order of request; an answer older than one already shown is dropped. */
let reloadSeq = 0;
let appliedReloadSeq = 0;

function isId(v: unknown): v is Id {
  return typeof v === 'string' || (typeof v === 'number' && Number.isFinite(v));
}

/** The facilities that can be drawn: an id, a type and finite angles (others are left out). */
function drawableFacilities(list: unknown): Facility[] {
  if (!Array.isArray(list)) return [];
  return list.filter(
    (f): f is Facility => !!f && typeof f === 'object' && isId(f.id) && typeof f.facilityType === 'string' && isFiniteNumber(f.phi) && isFiniteNumber(f.theta),
  );
}

function drawableRoutes(list: unknown): Route[] {
  if (!Array.isArray(list)) return [];
  return list.filter((r): r is Route => !!r && typeof r === 'object' && isId(r.id) && isId(r.fromFacilityId) && isId(r.toFacilityId));
}

/**
 * Fetches and shows the surface of a planet. Answers that arrive after the surface was left,
 * another planet was entered, the session ended, or a newer reload was shown, are dropped.
 */
export async function reloadSurface(planet: Planet): Promise<void> {
  const session = SessionState.generation;
  const seq = ++reloadSeq;
  const current = (): boolean => isCurrentSession(session) && SurfaceState.activePlanetId === planet.id && seq > appliedReloadSeq;
  try {
    const [facilities, routes, stats, research] = await Promise.all([
      getFacilities(planet.id),
      getRoutes(planet.id),
      getPlanetStats(planet.id),
      getResearch(),
    ]);
    if (!current()) return;
    appliedReloadSeq = seq;
    SurfaceState.facilities = drawableFacilities(facilities);
    SurfaceState.routes = drawableRoutes(routes);
    SurfaceState.planetStats = (stats ?? null) as PlanetStats | null;
    SurfaceState.research = (research ?? null) as ResearchState | null;
    showPlanetBar(planet.name);
    const po = findPlanetObject(planet.id);
    if (po) {
      rebuildSurfaceMarkers(po).catch((error: unknown) => console.error('[surface] rebuild failed', error));
    }
    syncSurfaceHud(planet);
    renderTutorial();
  } catch {
    if (isCurrentSession(session)) renderTutorial();
    return;
  }
  const warehouse = SurfaceState.facilities.find((f) => f.facilityType === 'warehouse');
  if (!warehouse) return;
  try {
    const inventory = await getWarehouseInventory(warehouse.id);
    // this reload's figures are shown by now: any later answer for the same surface still counts
    if (isCurrentSession(session) && SurfaceState.activePlanetId === planet.id) updateWarehouseCells(inventory);
  } catch {
    // the warehouse cells keep what they show
  }
}

// ---------------------------------------------------------------- rebuild

/** The latest rebuild: an older one that wakes up after it adds nothing. */
let rebuildSeq = 0;

/** Each facility faces the other end of the first route that names it. */
export function routePartnerMap(C: Vector3, r: number, facilities: readonly Facility[], routes: readonly Route[]): Map<Id, Vector3> {
  const byId = new Map<Id, Facility>();
  for (const f of facilities) byId.set(f.id, f);
  const partners = new Map<Id, Vector3>();
  for (const route of routes) {
    const from = byId.get(route.fromFacilityId);
    const to = byId.get(route.toFacilityId);
    if (!from || !to) continue;
    if (!partners.has(from.id)) partners.set(from.id, surfacePoint(C, r, to.phi, to.theta));
    if (!partners.has(to.id)) partners.set(to.id, surfacePoint(C, r, from.phi, from.theta));
  }
  return partners;
}

const faceA = new Vector3();
const faceO = new Vector3();
const faceCross = new Vector3();
const faceTurn = new Quaternion();

/** Turns a marker about its outward normal N so that its front (+Z) faces its route partner. */
export function faceRoutePartner(marker: Object3D, facilityType: string, N: Vector3, partner: Vector3 | undefined): void {
  if (!partner) return;
  const front = Object.prototype.hasOwnProperty.call(FacilityFrontAngles, facilityType)
    ? (FacilityFrontAngles as Record<string, number>)[facilityType]
    : 0;
  faceA.subVectors(partner, marker.position);
  faceA.addScaledVector(N, -faceA.dot(N));
  if (faceA.lengthSq() < 1e-8) return;
  faceA.normalize();
  faceO.set(0, 0, 1).applyQuaternion(marker.quaternion);
  faceO.addScaledVector(N, -faceO.dot(N));
  if (faceO.lengthSq() < 1e-8) return;
  faceO.normalize();
  const s = Math.atan2(N.dot(faceCross.crossVectors(faceO, faceA)), faceO.dot(faceA));
  faceTurn.setFromAxisAngle(N, s + front * DEG);
  marker.quaternion.premultiply(faceTurn);
}

function tagFacility(node: Object3D, facility: Facility): void {
  node.userData.facilityId = facility.id;
  node.userData.facilityType = facility.facilityType;
  node.userData.sharedModel = true;
}

/** The extractor marker: a copy of the template with its own grey platform and its lamp effects. */
function createExtractorMarker(template: Object3D, facility: Facility, po: PlanetObject, P0: Vector3, N: Vector3, partner: Vector3 | undefined): Object3D {
  const C = po.worldPos;
  const r = po.radius;
  const marker = template.clone(true);
  applyExtractorPose(marker, C, r, facility.phi, facility.theta);
  faceRoutePartner(marker, facility.facilityType, N, partner);
  marker.userData.extractorGizmoContext = { basePos: P0.clone(), outward: N.clone(), planetRadius: r, markerBaseRadius: markerBaseRadius(r) };
  const lamps: Mesh[] = [];
  const halos: import('three').Sprite[] = [];
  const platformMaterials: Material[] = [];
  // One depth-first walk tags every node; a lamp gets its halo, which the walk then visits too.
  const walk = (node: Object3D): void => {
    tagFacility(node, facility);
    const mesh = node as Mesh;
    if (mesh.isMesh && node.userData.extractorPart === 'plateforme') {
      const own = (m: Material): Material => {
        const copy = m.clone() as Material & { color?: { setHex(h: number): void } };
        copy.color?.setHex(PLATFORM_GREY);
        platformMaterials.push(copy);
        return copy;
      };
      mesh.material = Array.isArray(mesh.material) ? mesh.material.map(own) : own(mesh.material);
    }
    equipLampNode(node, lamps, halos);
    for (let i = 0; i < node.children.length; i++) walk(node.children[i]);
  };
  walk(marker);
  marker.userData.platformMaterials = platformMaterials;
  equipLightning(marker, lamps, halos);
  return marker;
}

function createSphereMarker(facility: Facility, po: PlanetObject, P0: Vector3, N: Vector3, partner: Vector3 | undefined): Object3D {
  const colour = facility.facilityType === 'warehouse' ? WAREHOUSE_COLOUR : OTHER_MARKER_COLOUR;
  const sphere = new Mesh(
    new SphereGeometry(markerBaseRadius(po.radius), 10, 10),
    new MeshBasicMaterial({ color: colour, transparent: true, opacity: SPHERE_MARKER_OPACITY }),
  );
  sphere.position.copy(P0);
  lookRotation(N, sphere.quaternion);
  faceRoutePartner(sphere, facility.facilityType, N, partner);
  return sphere;
}

/**
 * Rebuilds every surface object from SurfaceState. Overlapping rebuilds end with one set of
 * objects: only the latest adds anything, and only while its planet's surface is still shown.
 */
export async function rebuildSurfaceMarkers(po: PlanetObject): Promise<void> {
  const seq = ++rebuildSeq;
  clearSurfaceScene();
  SurfaceState.occupiedDeposits.clear();
  const scene = RenderContext.scene;
  if (!scene) return;
  const template = await ensureSurfaceModelTemplate('extractor');
  const brightness = await planetBrightness(planetTexturePath(po.planet));
  if (seq !== rebuildSeq || RenderContext.scene !== scene || !SurfaceState.buildMode || SurfaceState.activePlanetId !== po.planet.id) return;
  // A rebuild of a planet that another rebuild cleared meanwhile starts from an empty surface.
  clearSurfaceScene();
  SurfaceState.occupiedDeposits.clear();

  const C = po.worldPos;
  const r = po.radius;
  createHotspotBadges(po, planetTone(brightness), brightness);
  const partners = routePartnerMap(C, r, SurfaceState.facilities, SurfaceState.routes);
  const hotspots = hotspotsOf(po.planet);
  const oreKeys = new Map<Id, string>();
  for (const f of SurfaceState.facilities) {
    if (f.facilityType !== 'mining_building') continue;
    const key = occupiedOreKey(po, f, hotspots);
    if (key !== null) oreKeys.set(f.id, key);
  }

  for (const f of SurfaceState.facilities) {
    const P0 = surfacePoint(C, r, f.phi, f.theta);
    const N = P0.clone().sub(C).normalize();
    const partner = partners.get(f.id);
    const isExtractor = f.facilityType === 'mining_building' && template !== null;
    const marker = isExtractor ? createExtractorMarker(template, f, po, P0, N, partner) : createSphereMarker(f, po, P0, N, partner);
    marker.userData.facilityId = f.id;
    marker.userData.facilityType = f.facilityType;
    marker.userData.hotspotKey = oreKeys.get(f.id) ?? '';
    marker.userData.sharedModel = isExtractor;
    scene.add(marker);
    SurfaceState.facilityMarkers.set(f.id, marker);
  }

  for (const [facilityId, key] of oreKeys) SurfaceState.occupiedDeposits.occupy(facilityId, key);
  for (const { sprite } of SurfaceState.hotspotStates) {
    if (SurfaceState.occupiedDeposits.has(sprite.userData.hotspotKey as string)) sprite.material.opacity = 0;
  }
  buildRoutes(C, r);
  // Last: the gizmo may name a drone, which exists only now.
  SystemHooks.attachAdminGizmo();
}

/** Removes every surface object and frees what was made for it; template data stays. */
export function clearSurfaceScene(): void {
  clearHotspotsAndGhost();
  for (const marker of SurfaceState.facilityMarkers.values()) {
    marker.removeFromParent();
    if (marker.userData.sharedModel === true) {
      const own = marker.userData.platformMaterials as Material[] | undefined;
      if (own) for (const m of own) m.dispose();
      freeLampEffects(marker);
    } else {
      const mesh = marker as Mesh;
      mesh.geometry?.dispose();
      const material = mesh.material;
      if (Array.isArray(material)) for (const m of material) m.dispose();
      else material?.dispose();
    }
  }
  SurfaceState.facilityMarkers.clear();
  clearRoutes();
}

// ---------------------------------------------------------------- per frame

/**
 * Per frame while a surface is shown: badge lighting, lamp effects, then the ghost while the
 * mining building tool is chosen (hidden otherwise).
 */
export function updateSurfaceFrame(po: PlanetObject | null, elapsed: number): void {
  if (po) updateHotspotLighting(po);
  updateLampEffects(elapsed);
  if (HudState.paletteTool === 'mining_building' && RenderContext.camera && po) updatePlacementGhost(po);
  else if (SurfaceState.ghostMesh?.visible || SurfaceState.ghostPhiTheta) hidePlacementGhost();
}

// ---------------------------------------------------------------- clicks

const clickRaycaster = new Raycaster();
// Lightning arcs are thin: a click has to land on one to hit it.
clickRaycaster.params.Line = { threshold: 0.002 };

/** A placement is on its way: further placement clicks wait for its answer. */
let placing = false;

function placeOnGhost(entered: PlanetObject): void {
  const at = SurfaceState.ghostPhiTheta;
  if (SurfaceState.ghostSnappedIdx === null || at === null) {
    showNotice(SURFACE_NOTICES.notOnDeposit);
    return;
  }
  const planetId = SurfaceState.activePlanetId;
  if (planetId === null || placing) return;
  placing = true;
  const session = SessionState.generation;
  placeFacility(planetId, 'mining_building', at.phi, at.theta).then(
    () => {
      placing = false;
      // The placement ends the building tool only where it was used: a player who has moved to
      // another surface (or chosen another tool) since keeps what they chose there.
      const stillPlacing = isCurrentSession(session) && SurfaceState.activePlanetId === planetId && HudState.paletteTool === 'mining_building';
      if (stillPlacing) {
        cancelPlacement();
        hidePlacementGhost();
      }
      reloadSurface(entered.planet).catch(() => {});
    },
    (error: unknown) => {
      placing = false;
      const text = error instanceof Error ? error.message : '';
      showNotice(text || SURFACE_NOTICES.placementFailed);
    },
  );
}

/**
 * A click on the canvas while a surface is shown, with the pick ray and the entered planet;
 * true when the surface took it. Steps in order: admin gizmo, interior, demolish, route,
 * placement.
 */
export function handleSurfaceClick(ray: Ray, entered: PlanetObject | null): boolean {
  clickRaycaster.ray.copy(ray);
  clickRaycaster.camera = RenderContext.camera as never;
  const markers = [...SurfaceState.facilityMarkers.values()];
  const hits = markers.length > 0 && RenderContext.camera ? clickRaycaster.intersectObjects(markers, true) : [];
  const hit = hits.length > 0 ? hits[0].object : null;
  const facilityId = hit ? (hit.userData.facilityId as Id | undefined) : undefined;
  const facilityType = hit ? (hit.userData.facilityType as string | undefined) : undefined;
  const tool = HudState.paletteTool;

  if (hit && facilityId !== undefined && facilityType === 'mining_building' && SessionState.isAdminSession && AdminState.extractorGizmoEnabled) {
    SurfaceHooks.adminGizmoClick(facilityId);
    return true;
  }
  if (hit && !tool && facilityId !== undefined && facilityType === 'mining_building') {
    SurfaceState.routePending = null;
    SurfaceHooks.enterInterior(facilityId);
    return true;
  }
  if (hit && tool === 'delete') {
    if (facilityId !== undefined && entered) {
      SurfaceState.occupiedDeposits.release(facilityId);
      const planet = entered.planet;
      deleteFacility(facilityId).then(
        () => reloadSurface(planet).catch(() => {}),
        () => {
          // a failed demolition is not reported; the next rebuild shows what stands
        },
      );
    }
    return true;
  }
  if (hit && tool === 'route') {
    pickRouteFacility(facilityId, { enteredPlanet: entered?.planet ?? null, reload: reloadSurface });
    return true;
  }
  if (tool === 'mining_building') {
    if (entered) placeOnGhost(entered);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- test builds

/** Where a world point shows on the canvas, in client pixels, and whether it faces the camera. */
function screenPointOf(world: Vector3, facing?: Vector3): { x: number; y: number; facing: number } | null {
  const camera = RenderContext.camera;
  const canvas = RenderContext.renderer?.domElement;
  if (!camera || !canvas) return null;
  camera.updateMatrixWorld();
  const p = world.clone().project(camera);
  const rect = canvas.getBoundingClientRect();
  const toCamera = camera.position.clone().sub(world).normalize();
  return {
    x: rect.left + ((p.x + 1) / 2) * rect.width,
    y: rect.top + ((1 - p.y) / 2) * rect.height,
    facing: facing ? facing.dot(toCamera) : 1,
  };
}

registerDebug('surface', {
  reloadSurface,
  rebuildSurfaceMarkers,
  clearSurfaceScene,
  /** Screen point of hotspot badge i, with how squarely it faces the camera (1: head on). */
  hotspotScreenPoint: (i: number) => {
    const s = SurfaceState.hotspotStates[i];
    return s ? screenPointOf(s.sprite.position, s.normal) : null;
  },
  /** Screen point of a facility's marker. */
  markerScreenPoint: (facilityId: Id) => {
    const m = SurfaceState.facilityMarkers.get(facilityId);
    if (!m) return null;
    return screenPointOf(m.position);
  },
  /** Brightness of the picture of planet object i (measured once, then cached). */
  brightnessOf: (i: number) => {
    const po = SystemObjects.planetObjects[i];
    return po ? planetBrightness(planetTexturePath(po.planet)) : Promise.resolve(null);
  },
  /** The surface's share of one frame: drones, then the surface hook (for the benchmark). */
  frameHooks: (elapsed: number) => {
    updateDrones(elapsed);
    const id = SurfaceState.activePlanetId;
    updateSurfaceFrame(id === null ? null : (findPlanetObject(id) ?? null), elapsed);
  },
  droneWorldPosition: (i: number) => SurfaceState.drones[i]?.drone.position.toArray() ?? null,
});
