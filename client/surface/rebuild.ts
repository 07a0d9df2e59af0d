// The rebuild of every object of the shown surface from its record: deposit badges, facility
// markers (the extractors drawn in one batch per part, with their lamp effects), routes and
// drones; and the clearing that frees what a rebuild made (template data stays).
import { Mesh, MeshBasicMaterial, Quaternion, SphereGeometry, Vector3, type Material, type Object3D } from 'three';
import type { Facility, Id, Route } from '../core/types';
import { RenderContext, type PlanetObject } from '../system/context';
import { SystemHooks } from '../system/hooks';
import { planetTexturePath } from '../system/planets';
import { planetBrightness } from '../system/brightness';
import { SurfaceState } from './state';
import { lookRotation, markerBaseRadius, surfacePoint } from './geometry';
import { applyExtractorPose, ensureSurfaceModelTemplate, surfaceModelTemplate } from './models';
import { LighterShare, lighterGeometry, prepareLighterParts } from './lighter';
import { FacilityFrontAngles } from './tuning';
import { clearHotspotsAndGhost, createHotspotBadges, hotspotsOf, occupiedOreKey, planetTone } from './hotspots';
import { equipLampNode, equipLightning, freeLampEffects, showLampEffects } from './lamps';
import { buildRoutes, clearRoutes } from './routes';
import { HIDING_RADIUS, InstancedCopies } from './instancing';

export const WAREHOUSE_COLOUR = 0x22d3ee;
export const OTHER_MARKER_COLOUR = 0xffffff;
export const PLATFORM_GREY = 0x8c8c8c;
export const SPHERE_MARKER_OPACITY = 0.92;

const DEG = Math.PI / 180;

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

/**
 * The extractor marker: a copy of the template, posed, tagged and given its lamp effects. Its
 * meshes are not drawn: the extractor batch draws every marker's parts (the platform grey).
 */
function createExtractorMarker(template: Object3D, facility: Facility, po: PlanetObject, P0: Vector3, N: Vector3, partner: Vector3 | undefined): Object3D {
  const C = po.worldPos;
  const r = po.radius;
  const marker = template.clone(true);
  applyExtractorPose(marker, C, r, facility.phi, facility.theta);
  faceRoutePartner(marker, facility.facilityType, N, partner);
  marker.userData.extractorGizmoContext = { basePos: P0.clone(), outward: N.clone(), planetRadius: r, markerBaseRadius: markerBaseRadius(r) };
  const lamps: Mesh[] = [];
  const halos: Object3D[] = [];
  // One depth-first walk tags every node; a lamp gets its halo, which the walk then visits too.
  const walk = (node: Object3D): void => {
    tagFacility(node, facility);
    equipLampNode(node, lamps, halos);
    for (let i = 0; i < node.children.length; i++) walk(node.children[i]);
  };
  walk(marker);
  equipLightning(marker, lamps, halos);
  return marker;
}

/** The extractors of the shown surface, drawn as one instanced mesh per part. */
export class ExtractorBatch {
  readonly copies: InstancedCopies;
  /** The platform's grey, one for every extractor; the batch owns it. */
  private readonly platform = new Map<Material, Material>();

  constructor(template: Object3D, markers: Object3D[]) {
    const grey = (m: Material): Material => {
      let own = this.platform.get(m);
      if (!own) {
        const copy = m.clone() as Material & { color?: { setHex(h: number): void } };
        copy.color?.setHex(PLATFORM_GREY);
        this.platform.set(m, (own = copy));
      }
      return own;
    };
    this.copies = new InstancedCopies(
      template,
      markers,
      (part) => {
        const material = part.material;
        if (part.userData.extractorPart !== 'plateforme') return material;
        return Array.isArray(material) ? material.map(grey) : grey(material);
      },
      lighterGeometry,
    );
  }

  /** The platform materials the batch made (and frees). */
  platformMaterials(): Material[] {
    return [...this.platform.values()];
  }

  dispose(): void {
    this.copies.dispose();
    for (const m of this.platform.values()) m.dispose();
    this.platform.clear();
  }
}

let extractors: ExtractorBatch | null = null;

/** The batch drawing the shown surface's extractors, if any. */
export function shownExtractors(): ExtractorBatch | null {
  return extractors;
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
  // the platform's bevelled rim is its outline: it keeps more of its detail
  if (template) {
    await prepareLighterParts(template, LighterShare.extractor, (part) => (part.userData.extractorPart === 'plateforme' ? LighterShare.extractorPlatform : true));
  }
  const drone = surfaceModelTemplate('drone');
  if (drone) await prepareLighterParts(drone, LighterShare.drone);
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
  const extractorMarkers = [...SurfaceState.facilityMarkers.values()].filter((m) => m.userData.sharedModel === true);
  if (template && extractorMarkers.length > 0) {
    extractors = new ExtractorBatch(template, extractorMarkers);
    extractors.copies.hideBehind(C, r * HIDING_RADIUS);
    extractors.copies.addTo(scene);
    showLampEffects(scene, extractorMarkers);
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
  extractors?.dispose();
  extractors = null;
  freeLampEffects();
  for (const marker of SurfaceState.facilityMarkers.values()) {
    marker.removeFromParent();
    if (marker.userData.sharedModel === true) continue;
    const mesh = marker as Mesh;
    mesh.geometry?.dispose();
    const material = mesh.material;
    if (Array.isArray(material)) for (const m of material) m.dispose();
    else material?.dispose();
  }
  SurfaceState.facilityMarkers.clear();
  clearRoutes();
}
