// Resource deposits on a planet's surface: the glowing badges of a rebuild, relit every frame
// from the star's direction and the planet's brightness, and the placement ghost, a see-through
// extractor that follows the pointer and snaps to the nearest free metal ore deposit. Deposit
// positions and keys come from the shared rules, so the game service checks the very same places.
import {
  AdditiveBlending,
  Color,
  NormalBlending,
  Sphere,
  Sprite,
  SpriteMaterial,
  Vector3,
  type Material,
  type Mesh,
  type Object3D,
  type Texture,
} from 'three';
import { ORE_TYPE, SNAP_ANGLE, findOreHotspot, planetHotspots, type Hotspot } from '@vexmoor/rules/hotspots';
import type { Facility } from '../core/types';
import { RenderContext, type PlanetObject } from '../system/context';
import { badgeColour, releaseBadgeUploads, resourceBadgeTexture } from '../system/badges';
import { SurfaceState, type HotspotState } from './state';
import { HudState } from '../hud/state';
import { pointerNDC } from '../system/view';
import { markerBaseRadius, surfacePoint } from './geometry';
import { applyExtractorPose, surfaceModelTemplate } from './models';
import { ExtractorModelTuning } from './tuning';

/** A planet whose picture is at least this bright counts as light. */
export const LIGHT_PLANET_BRIGHTNESS = 0.58;
/** Badges float 1.04 × the surface height above the centre (1.066 radii). */
export const BADGE_LIFT = 1.04;
/** On a light planet the badge colour is darkened to this share, in linear light. */
export const LIGHT_VARIANT_SHARE = 0.34;
/** Badges of other resources fade to this while the mining building tool is chosen. */
export const FADED_BADGE_OPACITY = 0.06;
/** Tint of a badge on very light ground. */
export const VERY_LIGHT_TINT = 0x1b335c;

export type PlanetTone = 'light' | 'dark';

export function planetTone(brightness: number): PlanetTone {
  return brightness >= LIGHT_PLANET_BRIGHTNESS ? 'light' : 'dark';
}

/** The light-variant colour: each channel × 0.34 in linear light, back to 8-bit sRGB. */
export function lightVariantColour(colour: number): number {
  return new Color(colour).multiplyScalar(LIGHT_VARIANT_SHARE).getHex();
}

/** The deposits of a planet record (positions depend only on the record). */
export function hotspotsOf(planet: PlanetObject['planet']): Hotspot[] {
  return planetHotspots(planet);
}

/** Creates the badges of a rebuild and their states, in spiral order. */
export function createHotspotBadges(po: PlanetObject, tone: PlanetTone, brightness: number): void {
  const scene = RenderContext.scene;
  if (!scene) return;
  const C = po.worldPos;
  const r = po.radius;
  const light = tone === 'light';
  for (const h of hotspotsOf(po.planet)) {
    const richness = Number.isFinite(h.richness) ? h.richness : 0;
    const c = badgeColour(h.resourceType);
    const darkTex = resourceBadgeTexture(h.resourceType, c, 'dark');
    const lightTex = resourceBadgeTexture(h.resourceType, light ? lightVariantColour(c) : c, 'light');
    const baseScale = r * (0.22 + 0.12 * richness);
    const baseOpacityDark = 0.65 + 0.25 * richness;
    const baseOpacityLight = 0.86 + 0.14 * richness;
    const material = new SpriteMaterial({
      map: light ? lightTex : darkTex,
      color: 0xffffff,
      transparent: true,
      opacity: light ? baseOpacityLight : baseOpacityDark,
      blending: light ? NormalBlending : AdditiveBlending,
      depthWrite: false,
    });
    const sprite = new Sprite(material);
    surfacePoint(C, BADGE_LIFT * r, h.phi, h.theta, sprite.position);
    sprite.scale.setScalar(baseScale);
    sprite.userData.resourceType = h.resourceType;
    sprite.userData.hotspotKey = h.key;
    scene.add(sprite);
    SurfaceState.hotspotStates.push({
      sprite,
      normal: sprite.position.clone().sub(C).normalize(),
      baseScale,
      baseOpacityDark,
      baseOpacityLight,
      darkTex,
      lightTex,
      planetLuma: brightness,
    });
  }
}

/** The key of the metal ore deposit a facility occupies (the closest one), or null. */
export function occupiedOreKey(po: PlanetObject, facility: Pick<Facility, 'phi' | 'theta'>, hotspots = hotspotsOf(po.planet)): string | null {
  return findOreHotspot(hotspots, facility)?.key ?? null;
}

function setLook(material: SpriteMaterial, map: Texture, blending: typeof NormalBlending | typeof AdditiveBlending, tint: number): void {
  material.color.setHex(tint);
  if (material.map !== map || material.blending !== blending) {
    material.map = map;
    material.blending = blending;
    material.needsUpdate = true;
  }
}

/** Occupied badges vanish; while placing, badges of other resources fade. True when it applied. */
function fadeForPlacement(state: HotspotState): boolean {
  const material = state.sprite.material;
  if (SurfaceState.occupiedDeposits.has(state.sprite.userData.hotspotKey as string)) {
    material.opacity = 0;
    return true;
  }
  if (HudState.paletteTool === 'mining_building' && state.sprite.userData.resourceType !== ORE_TYPE) {
    material.opacity = FADED_BADGE_OPACITY;
    return true;
  }
  return false;
}

const starDir = new Vector3();

/** Per frame: each badge follows how lit the ground behind it looks. */
export function updateHotspotLighting(po: PlanetObject): void {
  const states = SurfaceState.hotspotStates;
  const star = RenderContext.starLight;
  if (states.length === 0 || !star) return;
  starDir.subVectors(star.position, po.worldPos).normalize();
  for (let i = 0; i < states.length; i++) {
    const s = states[i];
    if (fadeForPlacement(s)) continue;
    const material = s.sprite.material;
    const a = Math.max(0, s.normal.dot(starDir));
    const b = s.planetLuma * 0.58 + a * 0.42;
    const lightGround = b >= 0.56;
    const veryLight = b >= 0.78;
    if (veryLight) {
      material.opacity = Math.min(1, Math.max(0.92, s.baseOpacityLight * 1.08));
    } else {
      const base = lightGround ? s.baseOpacityLight : s.baseOpacityDark;
      material.opacity = Math.min(1, Math.max(0.55, base * (1 + (1 - a) * 0.48)));
    }
    s.sprite.scale.setScalar(s.baseScale * (1 + (1 - a) * 0.09));
    if (veryLight) setLook(material, s.darkTex, NormalBlending, VERY_LIGHT_TINT);
    else if (lightGround) setLook(material, s.lightTex, NormalBlending, 0xffffff);
    else setLook(material, s.darkTex, AdditiveBlending, 0xffffff);
  }
}

// ---------------------------------------------------------------- placement ghost

/** The ghost's own material copies, in one list for the per-frame colouring and the clear step. */
const ghostMaterials: Material[] = [];
const ghostAngles = { phi: 0, theta: 0 };
const sphere = new Sphere();
const hit = new Vector3();
const pointerDir = new Vector3();
const badgeDir = new Vector3();
const GHOST_RENDER_ORDER = 999;

function createGhost(template: Object3D): Object3D {
  const ghost = template.clone(true);
  ghostMaterials.length = 0;
  ghost.traverse((node) => {
    node.renderOrder = GHOST_RENDER_ORDER;
    // Its geometry belongs to the template: whoever frees scene contents must leave it alone.
    node.userData.sharedModel = true;
    node.userData.isPlacementGhost = true;
    const mesh = node as Mesh;
    if (!mesh.isMesh) return;
    const copy = (m: Material): Material => {
      const c = m.clone();
      c.transparent = true;
      c.depthWrite = false;
      ghostMaterials.push(c);
      return c;
    };
    mesh.material = Array.isArray(mesh.material) ? mesh.material.map(copy) : copy(mesh.material);
  });
  return ghost;
}

function colourGhost(snapped: boolean): void {
  for (let i = 0; i < ghostMaterials.length; i++) {
    const m = ghostMaterials[i] as Material & { color?: Color };
    m.opacity = snapped ? 0.65 : 0.28;
    m.color?.setHex(snapped ? 0xffffff : 0xff3333);
  }
}

/** Per frame while the mining building tool is chosen: the ghost follows the pointer and snaps. */
export function updatePlacementGhost(po: PlanetObject): void {
  const camera = RenderContext.camera;
  const scene = RenderContext.scene;
  if (!camera || !scene) {
    hidePlacementGhost();
    return;
  }
  const C = po.worldPos;
  const r = po.radius;
  const raycaster = SurfaceState.ghostRaycaster;
  raycaster.setFromCamera(pointerNDC, camera);
  sphere.set(C, r);
  if (raycaster.ray.intersectSphere(sphere, hit) === null) {
    hidePlacementGhost();
    return;
  }
  pointerDir.subVectors(hit, C).normalize();
  ghostAngles.phi = Math.acos(Math.min(1, Math.max(-1, pointerDir.y)));
  ghostAngles.theta = Math.atan2(pointerDir.z, pointerDir.x);
  if (ghostAngles.theta < 0) ghostAngles.theta += Math.PI * 2;

  let best = SNAP_ANGLE;
  let snapped: number | null = null;
  const states = SurfaceState.hotspotStates;
  for (let i = 0; i < states.length; i++) {
    const s = states[i];
    const data = s.sprite.userData;
    if (data.resourceType !== ORE_TYPE || SurfaceState.occupiedDeposits.has(data.hotspotKey as string)) continue;
    const angle = Math.acos(Math.min(1, Math.max(-1, s.normal.dot(pointerDir))));
    if (angle < best) {
      best = angle;
      snapped = i;
    }
  }
  if (snapped !== null) {
    badgeDir.subVectors(states[snapped].sprite.position, C).normalize();
    ghostAngles.phi = Math.acos(Math.min(1, Math.max(-1, badgeDir.y)));
    ghostAngles.theta = Math.atan2(badgeDir.z, badgeDir.x);
    if (ghostAngles.theta < 0) ghostAngles.theta += Math.PI * 2;
  }

  let ghost = SurfaceState.ghostMesh;
  if (!ghost) {
    const template = surfaceModelTemplate('extractor');
    if (!template) return;
    ghost = createGhost(template);
    scene.add(ghost);
    SurfaceState.ghostMesh = ghost;
  }
  ghost.visible = true;
  applyExtractorPose(ghost, C, r, ghostAngles.phi, ghostAngles.theta);
  colourGhost(snapped !== null);
  const pulse = snapped !== null ? 1 + 0.04 * Math.sin(0.006 * performance.now()) : 1;
  ghost.scale.setScalar(markerBaseRadius(r) * ExtractorModelTuning.scaleMul * pulse);
  // The record gets a value of its own, never this module's scratch: a new one only when the
  // ghost has moved, so a still pointer costs nothing.
  const published = SurfaceState.ghostPhiTheta;
  if (!published || published.phi !== ghostAngles.phi || published.theta !== ghostAngles.theta) {
    SurfaceState.ghostPhiTheta = { phi: ghostAngles.phi, theta: ghostAngles.theta };
  }
  SurfaceState.ghostSnappedIdx = snapped;
  for (let i = 0; i < states.length; i++) fadeForPlacement(states[i]);
}

/** Hides the ghost (kept for reuse) and forgets where a click would place the building. */
export function hidePlacementGhost(): void {
  if (SurfaceState.ghostMesh) SurfaceState.ghostMesh.visible = false;
  SurfaceState.ghostPhiTheta = null;
  SurfaceState.ghostSnappedIdx = null;
}

/** Clear step: badges out with their materials (textures stay cached, their uploads let go), ghost out with its copies. */
export function clearHotspotsAndGhost(): void {
  for (const { sprite } of SurfaceState.hotspotStates) {
    sprite.removeFromParent();
    sprite.material.dispose();
  }
  SurfaceState.hotspotStates.length = 0;
  // the cache keeps the badges; the renderer need not hold them while no surface shows them
  releaseBadgeUploads();
  if (SurfaceState.ghostMesh) {
    SurfaceState.ghostMesh.removeFromParent();
    for (const m of ghostMaterials) m.dispose();
    ghostMaterials.length = 0;
  }
  SurfaceState.ghostMesh = null;
  SurfaceState.ghostPhiTheta = null;
  SurfaceState.ghostSnappedIdx = null;
}
