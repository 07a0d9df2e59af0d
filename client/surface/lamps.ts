// Signal lamps of the extractors: the lamps pulse between dark brown and warm orange, each wears
// a soft halo, and three small lightning arcs flicker above the mast, reshaped at most every
// 55 ms. The lamp materials belong to the template, so every extractor pulses together; halos
// and arcs belong to their marker and are freed with it.
import {
  AdditiveBlending,
  BufferGeometry,
  CanvasTexture,
  Color,
  Float32BufferAttribute,
  Group,
  Line,
  LineBasicMaterial,
  Sprite,
  SpriteMaterial,
  type BufferAttribute,
  type Material,
  type Mesh,
  type Object3D,
  type Texture,
} from 'three';
import { SurfaceState } from './state';
import { AntennaOffset } from './tuning';
import { useRangeFalloff } from '../system/lighting';

export const ARCS_PER_EXTRACTOR = 3;
export const ARC_POINTS = 9;
export const DEFAULT_ARC_RADIUS = 0.3;
export const UNTAGGED_ARC_RADIUS = 0.5;
export const ARC_COLOUR = 0x88ffff;
export const ARC_RENDER_ORDER = 998;
export const HALO_COLOUR = 0xffaa22;
export const PULSE_DARK = 0x332200;
export const PULSE_BRIGHT = 0xffaa22;
export const PULSE_RATE = 2.8;
export const ARC_REFRESH_MS = 55;
export const ARC_SHOW_CHANCE = 0.75;

let haloTexture: Texture | null = null;

/** The one halo texture: a white radial glow, painted on first use. */
export function getHaloTexture(): Texture {
  if (haloTexture) return haloTexture;
  const canvas = document.createElement('canvas');
  canvas.width = 128;
  canvas.height = 128;
  const ctx = canvas.getContext('2d');
  if (ctx) {
    const g = ctx.createRadialGradient(64, 64, 0, 64, 64, 64);
    g.addColorStop(0, 'rgba(255,255,255,1)');
    g.addColorStop(0.15, 'rgba(255,255,255,0.75)');
    g.addColorStop(0.4, 'rgba(255,255,255,0.25)');
    g.addColorStop(0.75, 'rgba(255,255,255,0.05)');
    g.addColorStop(1, 'rgba(255,255,255,0)');
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, 128, 128);
  }
  haloTexture = new CanvasTexture(canvas);
  return haloTexture;
}

function boundingRadius(mesh: Mesh): number | null {
  const geometry = mesh.geometry;
  if (!geometry) return null;
  if (!geometry.boundingSphere) geometry.computeBoundingSphere();
  const r = geometry.boundingSphere?.radius;
  return typeof r === 'number' && Number.isFinite(r) && r > 0 ? r : null;
}

/** A glow sprite sized to its lamp (4 × its bounding radius), child of the lamp. */
export function createLampHalo(lamp: Mesh): Sprite {
  const halo = new Sprite(
    new SpriteMaterial({
      map: getHaloTexture(),
      color: HALO_COLOUR,
      transparent: true,
      opacity: 0.7,
      blending: AdditiveBlending,
      depthWrite: false,
    }),
  );
  halo.scale.setScalar(4 * (boundingRadius(lamp) ?? 1));
  halo.userData.isLampHalo = true;
  lamp.add(halo);
  return halo;
}

/** Three hidden (not drawn) arcs of 9 points, all at the group's origin until their first reshape. */
export function createLightningArcs(radius: number): Line[] {
  const arcs: Line[] = [];
  for (let i = 0; i < ARCS_PER_EXTRACTOR; i++) {
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new Float32BufferAttribute(new Float32Array(ARC_POINTS * 3), 3));
    const arc = new Line(
      geometry,
      new LineBasicMaterial({ color: ARC_COLOUR, transparent: true, opacity: 0, blending: AdditiveBlending, depthWrite: false }),
    );
    arc.renderOrder = ARC_RENDER_ORDER;
    // an arc at opacity 0 would still cost a draw: a hidden one is left out
    arc.visible = false;
    arc.userData.arcRadius = radius;
    arcs.push(arc);
  }
  return arcs;
}

/**
 * A new random shape: from the anchor up to an end point 27° to 90° above the group's XZ plane,
 * jittered most halfway along.
 */
export function reshapeArc(arc: Line, random: () => number = Math.random): void {
  const tagged = arc.userData.arcRadius;
  const t = typeof tagged === 'number' && Number.isFinite(tagged) ? tagged : UNTAGGED_ARC_RADIUS;
  const q = random() * Math.PI * 2;
  const a = 0.3 + random() * 0.7;
  const L = t * (0.3 + random() * 0.4);
  const elev = (a * Math.PI) / 2;
  const ex = Math.cos(q) * Math.cos(elev) * L;
  const ey = Math.sin(elev) * L;
  const ez = Math.sin(q) * Math.cos(elev) * L;
  const position = arc.geometry.getAttribute('position') as BufferAttribute;
  const array = position.array as Float32Array;
  for (let k = 0; k < ARC_POINTS; k++) {
    const f = k / (ARC_POINTS - 1);
    const j = 0.18 * t * Math.sin(f * Math.PI);
    array[k * 3] = f * ex + j * (random() - 0.5);
    array[k * 3 + 1] = f * ey + j * (random() - 0.5);
    array[k * 3 + 2] = f * ez + j * (random() - 0.5);
  }
  position.needsUpdate = true;
  // Culling and clicks test the arc's bounding sphere: it follows the new shape (the sphere
  // object is reused, nothing is allocated).
  arc.geometry.computeBoundingSphere();
}

const litLampMaterials = new WeakSet<Material>();

/** Lamp materials are lit: they fade the star light over its range like the planets. */
function fadeOverRange(mesh: Mesh): void {
  const list = Array.isArray(mesh.material) ? mesh.material : [mesh.material];
  for (const m of list) {
    if (!m || litLampMaterials.has(m)) continue;
    if ((m as Material & { isMeshStandardMaterial?: boolean }).isMeshStandardMaterial) useRangeFalloff(m);
    litLampMaterials.add(m);
  }
}

/** One node of the equip walk: a lamp mesh gets its halo (which the walk then visits too). */
export function equipLampNode(node: Object3D, lamps: Mesh[], halos: Sprite[]): void {
  const mesh = node as Mesh;
  if (!mesh.isMesh || node.userData.extractorPart !== 'lampes') return;
  fadeOverRange(mesh);
  lamps.push(mesh);
  halos.push(createLampHalo(mesh));
}

/**
 * Finishes equipping an extractor marker after its walk: the lightning group at the lamp part's
 * root (or the marker's origin) plus the antenna offset, in the marker's unscaled units, and the
 * five lamp-effect tags on the root. The group is added after the facility tags, so its arcs
 * name no facility.
 */
export function equipLightning(marker: Object3D, lamps: Mesh[], halos: Sprite[]): void {
  let lampesGroup: Object3D | null = null;
  for (const child of marker.children) {
    if (child.userData.extractorPart === 'lampes') {
      lampesGroup = child;
      break;
    }
  }
  let radius = DEFAULT_ARC_RADIUS;
  if (lamps.length > 0) {
    const r = boundingRadius(lamps[0]);
    radius = r === null ? DEFAULT_ARC_RADIUS : 1.5 * r;
  }
  const group = new Group();
  group.userData.isLightningGroup = true;
  if (lampesGroup) group.position.copy(lampesGroup.position);
  group.position.x += AntennaOffset.x;
  group.position.y += AntennaOffset.y;
  group.position.z += AntennaOffset.z;
  const arcs = createLightningArcs(radius);
  for (const arc of arcs) group.add(arc);
  marker.add(group);
  marker.userData.lampMeshes = lamps;
  marker.userData.lampHalos = halos;
  marker.userData.lightningArcs = arcs;
  marker.userData.lampesGroup = lampesGroup;
  marker.userData.lightningGroup = group;
}

/** Frees what a marker's lamp effects own (halo materials, arc geometry and materials). */
export function freeLampEffects(marker: Object3D): void {
  const halos = marker.userData.lampHalos as Sprite[] | undefined;
  const arcs = marker.userData.lightningArcs as Line[] | undefined;
  if (halos) for (const h of halos) h.material.dispose();
  if (arcs) {
    for (const a of arcs) {
      a.geometry.dispose();
      (a.material as Material).dispose();
    }
  }
}

// ---------------------------------------------------------------- per frame

const dark = new Color(PULSE_DARK);
const bright = new Color(PULSE_BRIGHT);
const pulseColour = new Color();
let pulse = 0;
let refresh = false;
let lastRefreshMs = 0;
let random: () => number = Math.random;

function materialStep(m: Material): void {
  const lit = m as Material & { emissive?: Color; emissiveIntensity?: number };
  if (!lit.emissive) return;
  lit.emissive.copy(pulseColour);
  lit.emissiveIntensity = 2.5 * pulse;
}

function markerStep(marker: Object3D): void {
  const lamps = marker.userData.lampMeshes as Mesh[] | undefined;
  if (!lamps) return;
  for (let i = 0; i < lamps.length; i++) {
    const material = lamps[i].material;
    if (Array.isArray(material)) for (let k = 0; k < material.length; k++) materialStep(material[k]);
    else materialStep(material);
  }
  const halos = marker.userData.lampHalos as Sprite[] | undefined;
  if (halos) {
    for (let i = 0; i < halos.length; i++) {
      halos[i].material.color.copy(pulseColour);
      halos[i].material.opacity = 0.25 + 0.65 * pulse;
    }
  }
  if (!refresh) return;
  const arcs = marker.userData.lightningArcs as Line[] | undefined;
  if (!arcs) return;
  for (let i = 0; i < arcs.length; i++) {
    const arc = arcs[i];
    const material = arc.material as LineBasicMaterial;
    if (random() > 1 - ARC_SHOW_CHANCE) {
      reshapeArc(arc, random);
      material.opacity = 0.15 + random() * 0.35;
      arc.visible = true;
    } else {
      material.opacity = 0;
      arc.visible = false;
    }
  }
}

/**
 * Per frame with the loop's elapsed seconds: lamp colour and intensity, halo colour and opacity,
 * and, more than 55 ms after the last refresh, new arc shapes. A clock that starts again from 0
 * (a rebuilt view) starts the refresh times again with it.
 */
export function updateLampEffects(elapsed: number, rng: () => number = Math.random): void {
  random = rng;
  pulse = (Math.sin(PULSE_RATE * elapsed) + 1) / 2;
  pulseColour.lerpColors(dark, bright, pulse);
  const nowMs = elapsed * 1000;
  if (nowMs < lastRefreshMs) lastRefreshMs = 0;
  refresh = nowMs - lastRefreshMs > ARC_REFRESH_MS;
  if (refresh) lastRefreshMs = nowMs;
  SurfaceState.facilityMarkers.forEach(markerStep);
}

/** Tests only: the arcs' refresh clock back to 0. */
export function resetLampClock(): void {
  lastRefreshMs = 0;
}
