// Signal lamps of the extractors: the lamps pulse between dark brown and warm orange, each wears
// a soft halo, and three small lightning arcs flicker above the mast, reshaped at most every
// 55 ms. The lamp materials belong to the template, so every extractor pulses together. A marker
// carries only where its halos and arcs are (anchors and arc shapes); every halo of the surface
// is drawn in one call and every arc in another, by the lamp batch, which owns and frees them.
import {
  AdditiveBlending,
  BufferAttribute,
  BufferGeometry,
  CanvasTexture,
  Color,
  DynamicDrawUsage,
  Group,
  InstancedMesh,
  LineBasicMaterial,
  LineSegments,
  Object3D,
  PlaneGeometry,
  Ray,
  ShaderMaterial,
  Sphere,
  Vector3,
  type Intersection,
  type Material,
  type Mesh,
  type Raycaster,
  type Scene,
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

/** One lightning arc of a marker: its shape in its lightning group's units, and how it shows. */
export interface LightningArc {
  /** The lightning group the points are measured in. */
  group: Object3D;
  /** 9 points, x y z each, from the anchor outward. */
  points: Float32Array;
  radius: number;
  opacity: number;
  visible: boolean;
}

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

/** The ball around a mesh's own geometry, or null when it has none worth a glow. */
function lampBall(mesh: Mesh): Sphere | null {
  const geometry = mesh.geometry;
  if (!geometry) return null;
  if (!geometry.boundingSphere) geometry.computeBoundingSphere();
  const ball = geometry.boundingSphere;
  if (!ball) return null;
  const { radius, center } = ball;
  return Number.isFinite(radius) && radius > 0 && Number.isFinite(center.x) && Number.isFinite(center.y) && Number.isFinite(center.z) ? ball : null;
}

/**
 * Where a glow sits on its lamp and how large it is (4 × the lamp's bounding radius); child of the
 * lamp, at the middle of the lamp's geometry: a model may keep its lamps' vertices in the frame of
 * the whole model, far from the mesh's own origin.
 */
export function createLampHalo(lamp: Mesh): Object3D {
  const ball = lampBall(lamp);
  return addHalo(lamp, ball?.center ?? null, ball?.radius ?? 1);
}

function addHalo(lamp: Mesh, at: Vector3 | null, radius: number): Object3D {
  const halo = new Object3D();
  if (at) halo.position.copy(at);
  halo.scale.setScalar(4 * radius);
  halo.userData.isLampHalo = true;
  lamp.add(halo);
  return halo;
}

/**
 * The lamps a mesh draws several of at once, as its model lists them (`lamps`: each lamp's place in
 * the mesh's own frame and the radius its light shows at), or null when the model lists none or
 * lists them unreadably: the mesh is then one lamp.
 */
function listedLamps(mesh: Mesh): { at: Vector3; radius: number }[] | null {
  const list: unknown = mesh.userData.lamps;
  if (!Array.isArray(list) || list.length === 0) return null;
  const lamps: { at: Vector3; radius: number }[] = [];
  for (const entry of list) {
    const at: unknown = (entry as { at?: unknown } | null)?.at;
    const radius: unknown = (entry as { radius?: unknown } | null)?.radius;
    if (!Array.isArray(at) || at.length !== 3 || !at.every((v) => typeof v === 'number' && Number.isFinite(v))) return null;
    if (typeof radius !== 'number' || !Number.isFinite(radius) || radius <= 0) return null;
    lamps.push({ at: new Vector3(at[0], at[1], at[2]), radius });
  }
  return lamps;
}

/** A glow for each lamp the mesh draws: each listed lamp, or the mesh as one lamp. */
export function createLampHalos(lamp: Mesh): Object3D[] {
  const listed = listedLamps(lamp);
  return listed ? listed.map((l) => addHalo(lamp, l.at, l.radius)) : [createLampHalo(lamp)];
}

/** Three hidden arcs of 9 points in `group`, all at its origin until their first reshape. */
export function createLightningArcs(radius: number, group: Object3D = new Object3D()): LightningArc[] {
  const arcs: LightningArc[] = [];
  for (let i = 0; i < ARCS_PER_EXTRACTOR; i++) {
    arcs.push({ group, points: new Float32Array(ARC_POINTS * 3), radius, opacity: 0, visible: false });
  }
  return arcs;
}

/**
 * A new random shape: from the anchor up to an end point 27° to 90° above the group's XZ plane,
 * jittered most halfway along.
 */
export function reshapeArc(arc: LightningArc, random: () => number = Math.random): void {
  const t = Number.isFinite(arc.radius) && arc.radius > 0 ? arc.radius : UNTAGGED_ARC_RADIUS;
  const q = random() * Math.PI * 2;
  const a = 0.3 + random() * 0.7;
  const L = t * (0.3 + random() * 0.4);
  const elev = (a * Math.PI) / 2;
  const ex = Math.cos(q) * Math.cos(elev) * L;
  const ey = Math.sin(elev) * L;
  const ez = Math.sin(q) * Math.cos(elev) * L;
  const array = arc.points;
  for (let k = 0; k < ARC_POINTS; k++) {
    const f = k / (ARC_POINTS - 1);
    const j = 0.18 * t * Math.sin(f * Math.PI);
    array[k * 3] = f * ex + j * (random() - 0.5);
    array[k * 3 + 1] = f * ey + j * (random() - 0.5);
    array[k * 3 + 2] = f * ez + j * (random() - 0.5);
  }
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

/** One node of the equip walk: a lamp mesh gets its halo anchors (which the walk then visits too). */
export function equipLampNode(node: Object3D, lamps: Mesh[], halos: Object3D[]): void {
  const mesh = node as Mesh;
  if (!mesh.isMesh || node.userData.extractorPart !== 'lampes') return;
  fadeOverRange(mesh);
  lamps.push(mesh);
  halos.push(...createLampHalos(mesh));
}

/**
 * Finishes equipping an extractor marker after its walk: the lightning group at the lamp part's
 * root (or the marker's origin) plus the antenna offset, in the marker's unscaled units, and the
 * five lamp-effect tags on the root. The group is added after the facility tags, so it names no
 * facility.
 */
export function equipLightning(marker: Object3D, lamps: Mesh[], halos: Object3D[]): void {
  let lampesGroup: Object3D | null = null;
  for (const child of marker.children) {
    if (child.userData.extractorPart === 'lampes') {
      lampesGroup = child;
      break;
    }
  }
  let radius = DEFAULT_ARC_RADIUS;
  if (lamps.length > 0) {
    const r = lampBall(lamps[0])?.radius;
    radius = r === undefined ? DEFAULT_ARC_RADIUS : 1.5 * r;
  }
  const group = new Group();
  group.userData.isLightningGroup = true;
  if (lampesGroup) group.position.copy(lampesGroup.position);
  group.position.x += AntennaOffset.x;
  group.position.y += AntennaOffset.y;
  group.position.z += AntennaOffset.z;
  marker.add(group);
  marker.userData.lampMeshes = lamps;
  marker.userData.lampHalos = halos;
  marker.userData.lightningArcs = createLightningArcs(radius, group);
  marker.userData.lampesGroup = lampesGroup;
  marker.userData.lightningGroup = group;
}

// ---------------------------------------------------------------- the batch

// A halo faces the camera like a sprite: its centre and size come from its anchor's place, the
// quad is laid out in view space. Colour and opacity are the pulse's, the same for every halo.
// The quad is depth-tested as if it stood half its size nearer the eye: a lamp set into the
// platform or the mast would otherwise have half its glow cut off along a hard line, while a lamp
// behind the building or the planet stays hidden.
const HALO_VERTEX = /* glsl */ `
varying vec2 vUv;
void main() {
  vUv = uv;
  mat4 placed = modelMatrix * instanceMatrix;
  vec4 centre = viewMatrix * placed * vec4(0.0, 0.0, 0.0, 1.0);
  vec2 size = vec2(length(placed[0].xyz), length(placed[1].xyz));
  float away = length(centre.xyz);
  vec4 front = centre;
  if (away > 0.0) front.xyz -= centre.xyz / away * min(0.5 * max(size.x, size.y), 0.9 * away);
  vec4 nearer = projectionMatrix * front;
  centre.xy += position.xy * size;
  gl_Position = projectionMatrix * centre;
  gl_Position.z = nearer.z / nearer.w * gl_Position.w;
}`;
const HALO_FRAGMENT = /* glsl */ `
uniform vec3 diffuse;
uniform float opacity;
uniform sampler2D map;
varying vec2 vUv;
void main() {
  gl_FragColor = vec4(diffuse, opacity) * texture2D(map, vUv);
  #include <tonemapping_fragment>
  #include <colorspace_fragment>
}`;

const arcColour = new Color(ARC_COLOUR);
const arcPoint = new Vector3();
const haloCentre = new Vector3();
const haloSphere = new Sphere();
const haloHit = new Vector3();

/** Every halo and every arc of the shown surface, in one draw each; frees what it made. */
export class LampBatch {
  readonly halos: InstancedMesh;
  readonly arcs: LineSegments;
  private readonly anchors: Object3D[];
  private readonly arcList: LightningArc[];
  private readonly haloMaterial: ShaderMaterial;
  private halosDrawn = 0;
  private glowCopy: Texture | null = null;

  constructor(markers: readonly Object3D[]) {
    this.anchors = markers.flatMap((m) => (m.userData.lampHalos as Object3D[] | undefined) ?? []);
    this.arcList = markers.flatMap((m) => (m.userData.lightningArcs as LightningArc[] | undefined) ?? []);
    this.haloMaterial = new ShaderMaterial({
      uniforms: { diffuse: { value: new Color(HALO_COLOUR) }, opacity: { value: 0.7 }, map: { value: getHaloTexture() } },
      vertexShader: HALO_VERTEX,
      fragmentShader: HALO_FRAGMENT,
      transparent: true,
      blending: AdditiveBlending,
      depthWrite: false,
    });
    this.halos = new InstancedMesh(new PlaneGeometry(1, 1), this.haloMaterial, this.anchors.length);
    this.halos.name = 'lamp halos';
    // a halo turns to the camera: its plane's bounds say nothing of where it shows
    this.halos.frustumCulled = false;
    this.halos.raycast = () => {};
    this.halos.onAfterRender = () => this.afterHalosDrawn();
    const vertices = this.arcList.length * (ARC_POINTS - 1) * 2;
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(new Float32Array(vertices * 3), 3).setUsage(DynamicDrawUsage));
    geometry.setAttribute('color', new BufferAttribute(new Float32Array(vertices * 3), 3).setUsage(DynamicDrawUsage));
    // opacity is carried in the colours: with additive blending a darker arc is a fainter one
    this.arcs = new LineSegments(geometry, new LineBasicMaterial({ vertexColors: true, transparent: true, blending: AdditiveBlending, depthWrite: false }));
    this.arcs.name = 'lightning arcs';
    this.arcs.renderOrder = ARC_RENDER_ORDER;
    this.arcs.visible = false;
    this.syncHalos();
  }

  /**
   * In WebKit drawn in software (measured: 8 ms a crowded frame against 5.8), one textured draw
   * of the frame (the halos, or the badges when the halos' glow is not the last texture made)
   * waits about 2.5 ms for the drawing threads, for as long as the surface is shown. Drawing the
   * halos once with a copy of the glow, then freeing the copy, ends that wait for the visit. So
   * the halos draw their first frame with the glow, their second with a copy, and the glow again
   * from then on; the copy's picture is the glow's, so the look does not change.
   */
  private afterHalosDrawn(): void {
    this.halosDrawn++;
    const map = this.haloMaterial.uniforms.map;
    if (this.halosDrawn === 1) {
      this.glowCopy = new CanvasTexture((map.value as Texture).image as HTMLCanvasElement);
      map.value = this.glowCopy;
    } else if (this.halosDrawn === 2) {
      map.value = getHaloTexture();
      this.glowCopy?.dispose();
      this.glowCopy = null;
      this.halos.onAfterRender = Object3D.prototype.onAfterRender;
    }
  }

  addTo(scene: Scene): void {
    if (this.anchors.length > 0) scene.add(this.halos);
    if (this.arcList.length > 0) scene.add(this.arcs);
  }

  /** Halos to their anchors' present places (the markers' world matrices are current). */
  syncHalos(): void {
    const mesh = this.halos;
    for (let i = 0; i < this.anchors.length; i++) mesh.setMatrixAt(i, this.anchors[i].matrixWorld);
    mesh.instanceMatrix.needsUpdate = true;
  }

  setPulse(colour: Color, opacity: number): void {
    (this.haloMaterial.uniforms.diffuse.value as Color).copy(colour);
    this.haloMaterial.uniforms.opacity.value = opacity;
  }

  /** The pulse's colour and opacity as the halos show them. */
  pulse(): { colour: number; opacity: number } {
    return { colour: (this.haloMaterial.uniforms.diffuse.value as Color).getHex(), opacity: this.haloMaterial.uniforms.opacity.value as number };
  }

  /** Writes every arc where it stands now; a hidden arc shrinks to its anchor and draws nothing. */
  syncArcs(): void {
    const geometry = this.arcs.geometry;
    const position = geometry.getAttribute('position') as BufferAttribute;
    const colour = geometry.getAttribute('color') as BufferAttribute;
    const p = position.array as Float32Array;
    const c = colour.array as Float32Array;
    let v = 0;
    let shown = 0;
    for (const arc of this.arcList) {
      const m = arc.group.matrixWorld;
      const r = arc.visible ? arcColour.r * arc.opacity : 0;
      const g = arc.visible ? arcColour.g * arc.opacity : 0;
      const b = arc.visible ? arcColour.b * arc.opacity : 0;
      if (arc.visible) shown++;
      for (let k = 0; k < ARC_POINTS - 1; k++) {
        for (let end = 0; end < 2; end++) {
          const at = arc.visible ? (k + end) * 3 : 0;
          if (arc.visible) arcPoint.set(arc.points[at], arc.points[at + 1], arc.points[at + 2]);
          else arcPoint.set(0, 0, 0);
          arcPoint.applyMatrix4(m);
          p[v * 3] = arcPoint.x;
          p[v * 3 + 1] = arcPoint.y;
          p[v * 3 + 2] = arcPoint.z;
          c[v * 3] = r;
          c[v * 3 + 1] = g;
          c[v * 3 + 2] = b;
          v++;
        }
      }
    }
    position.needsUpdate = true;
    colour.needsUpdate = true;
    // no arc shown: nothing to draw this time
    this.arcs.visible = shown > 0;
    // culling and clicks test the arcs as they are now (the sphere object is reused)
    geometry.computeBoundingSphere();
  }

  /**
   * The nearest lamp halo on the ray, as the marker's anchor (a halo is a disc facing the camera:
   * the ray meets the sphere of its inner circle), or null.
   */
  pickHalo(ray: Ray): { anchor: Object3D; distance: number } | null {
    let best: { anchor: Object3D; distance: number } | null = null;
    for (const anchor of this.anchors) {
      haloCentre.setFromMatrixPosition(anchor.matrixWorld);
      haloSphere.set(haloCentre, 0.5 * anchor.matrixWorld.getMaxScaleOnAxis());
      if (!ray.intersectSphere(haloSphere, haloHit)) continue;
      const distance = haloHit.distanceTo(ray.origin);
      if (!best || distance < best.distance) best = { anchor, distance };
    }
    return best;
  }

  /** Arcs on the ray (they name no facility). */
  pickArcs(raycaster: Raycaster, into: Intersection[]): void {
    if (this.arcs.visible && this.arcs.parent) this.arcs.raycast(raycaster, into);
  }

  dispose(): void {
    this.halos.removeFromParent();
    this.halos.geometry.dispose();
    this.halos.dispose();
    this.haloMaterial.dispose();
    this.glowCopy?.dispose();
    this.glowCopy = null;
    this.arcs.removeFromParent();
    this.arcs.geometry.dispose();
    (this.arcs.material as Material).dispose();
  }
}

let batch: LampBatch | null = null;

/** Draws the lamp effects of these (equipped) markers, in place of any shown before. */
export function showLampEffects(scene: Scene, markers: readonly Object3D[]): LampBatch {
  freeLampEffects();
  batch = new LampBatch(markers);
  batch.addTo(scene);
  return batch;
}

/** The batch drawing the lamp effects, if a surface shows them. */
export function shownLampEffects(): LampBatch | null {
  return batch;
}

/**
 * Frees the batch of the lamp effects shown (halos, arcs); the lamp materials are the template's.
 * The halo texture stays for the next surface, but the renderer lets its copy go meanwhile.
 */
export function freeLampEffects(): void {
  if (!batch) return;
  batch.dispose();
  batch = null;
  haloTexture?.dispose();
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
  if (!refresh) return;
  const arcs = marker.userData.lightningArcs as LightningArc[] | undefined;
  if (!arcs) return;
  for (let i = 0; i < arcs.length; i++) {
    const arc = arcs[i];
    if (random() > 1 - ARC_SHOW_CHANCE) {
      reshapeArc(arc, random);
      arc.opacity = 0.15 + random() * 0.35;
      arc.visible = true;
    } else {
      arc.opacity = 0;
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
  if (batch) {
    batch.setPulse(pulseColour, 0.25 + 0.65 * pulse);
    batch.syncHalos();
    if (refresh) batch.syncArcs();
  }
}

/** Tests only: the arcs' refresh clock back to 0. */
export function resetLampClock(): void {
  lastRefreshMs = 0;
}
