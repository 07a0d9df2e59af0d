// The generated sky of the background scene: a far shell of faint stars, a tilted galactic band
// and a dozen nebula clusters. Each layer draws from its own generator on the system seed, in a
// fixed order, so one seed always gives one sky. The layout is computed first (plain numbers,
// easy to check) and then turned into scene objects.
//
// The sky camera never leaves the origin, so the nebulae look the same from every frame: they
// are drawn once into a cube picture around the origin, and each frame shows that picture with
// one draw instead of blending three to five dozen large sprites over the screen. The picture
// is drawn in the frames after the view first shows, and kept for the next build of the sky.
import {
  AdditiveBlending,
  BackSide,
  BoxGeometry,
  BufferGeometry,
  CanvasTexture,
  Color,
  CubeCamera,
  CustomBlending,
  DoubleSide,
  Float32BufferAttribute,
  LinearFilter,
  Mesh,
  OneFactor,
  PlaneGeometry,
  Points,
  PointsMaterial,
  Scene,
  ShaderMaterial,
  WebGLCubeRenderTarget,
  type WebGLRenderer,
} from 'three';
import type { StarSystem } from '../core/types';
import { TestSwitches } from '../core/testSwitches';
import { createSeededRandom } from '@vexmoor/rules/seeded';

export type Rgb = readonly [number, number, number];

export interface NebulaGroup {
  /** The first colour is also the colour of each cloud's bright core. */
  palette: readonly Rgb[];
  clusters: number;
}

export const nebulaGroups: readonly NebulaGroup[] = [
  { palette: [[60, 100, 220], [80, 50, 200], [120, 80, 255]], clusters: 4 }, // blue-violet
  { palette: [[180, 50, 220], [220, 80, 180], [140, 30, 200]], clusters: 3 }, // magenta
  { palette: [[30, 160, 200], [50, 200, 220], [20, 120, 180]], clusters: 3 }, // cyan
  { palette: [[200, 80, 60], [255, 120, 40], [180, 60, 30]], clusters: 2 }, // orange
];

export const SKY_SEED_STAR_SHELL = 99999;
export const SKY_SEED_GALACTIC_BAND = 77777;
export const SKY_SEED_NEBULAE = 33333;
export const STAR_SHELL_COUNT = 3000;
export const GALACTIC_BAND_COUNT = 5000;
export const GALACTIC_BAND_TILT = 0.52;
export const NEBULA_TEXTURE_SIZE = 512;
/**
 * Side of each face of the nebulae's cube picture. At 1280 × 800 the sky camera shows about
 * 14 pixels per degree; a face of 1024 holds 11 at its middle and 23 at its corners, which the
 * soft clouds do not miss. The picture takes 24 MB, against about 64 MB for the sprites' own
 * pictures with their mipmaps.
 */
export const NEBULA_CUBE_FACE = 1024;

export interface StarLayer {
  positions: Float32Array;
  colors: Float32Array;
}

/** The system seed as a number; anything else counts as 0. */
function baseSeed(seed: unknown): number {
  return typeof seed === 'number' && Number.isFinite(seed) ? seed : 0;
}

/** Far star shell: directions uniform over the sphere, 60 to 80 units out, blue-white. */
export function farStarShell(systemSeed: unknown): StarLayer {
  const u = createSeededRandom(baseSeed(systemSeed) + SKY_SEED_STAR_SHELL);
  const positions = new Float32Array(STAR_SHELL_COUNT * 3);
  const colors = new Float32Array(STAR_SHELL_COUNT * 3);
  for (let i = 0; i < STAR_SHELL_COUNT; i++) {
    const theta = 2 * Math.PI * u();
    const phi = Math.acos(2 * u() - 1);
    const rho = 60 + 20 * u();
    positions[i * 3] = rho * Math.sin(phi) * Math.cos(theta);
    positions[i * 3 + 1] = rho * Math.sin(phi) * Math.sin(theta);
    positions[i * 3 + 2] = rho * Math.cos(phi);
    const c = u();
    colors[i * 3] = 0.75 + 0.25 * c;
    colors[i * 3 + 1] = 0.8 + 0.18 * c;
    colors[i * 3 + 2] = 0.9 + 0.1 * c;
  }
  return { positions, colors };
}

/** Galactic band: a thin ring of stars, latitudes piled towards the middle, tilted about X. */
export function galacticBand(systemSeed: unknown): StarLayer {
  const u = createSeededRandom(baseSeed(systemSeed) + SKY_SEED_GALACTIC_BAND);
  const positions = new Float32Array(GALACTIC_BAND_COUNT * 3);
  const colors = new Float32Array(GALACTIC_BAND_COUNT * 3);
  const cosA = Math.cos(GALACTIC_BAND_TILT);
  const sinA = Math.sin(GALACTIC_BAND_TILT);
  for (let i = 0; i < GALACTIC_BAND_COUNT; i++) {
    const theta = 2 * Math.PI * u();
    const beta = (u() + u() - 1) * 0.28;
    const rho = 65 + 15 * u();
    const x = rho * Math.cos(beta) * Math.cos(theta);
    const y = rho * Math.sin(beta);
    const z = rho * Math.cos(beta) * Math.sin(theta);
    positions[i * 3] = x;
    positions[i * 3 + 1] = y * cosA - z * sinA;
    positions[i * 3 + 2] = y * sinA + z * cosA;
    const c = u();
    colors[i * 3] = 0.55 + 0.45 * c;
    colors[i * 3 + 1] = 0.65 + 0.3 * c;
    colors[i * 3 + 2] = 0.88 + 0.12 * c;
  }
  return { positions, colors };
}

export interface NebulaBlob {
  color: Rgb;
  cx: number;
  cy: number;
  rx: number;
  ry: number;
  turn: number;
  a: number;
}

export interface NebulaStreak {
  color: Rgb;
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  qx: number;
  qy: number;
  a: number;
  width: number;
}

export interface NebulaPaint {
  blobs: NebulaBlob[];
  streaks: NebulaStreak[];
  core: { color: Rgb; gx: number; gy: number; gr: number };
}

/** Takes the draws of one nebula picture, in painting order, without painting anything. */
export function planNebulaTexture(u: () => number, palette: readonly Rgb[]): NebulaPaint {
  const S = NEBULA_TEXTURE_SIZE;
  const pick = (): Rgb => palette[Math.floor(u() * palette.length)];
  const blobs: NebulaBlob[] = [];
  const n = 5 + Math.floor(5 * u());
  for (let i = 0; i < n; i++) {
    const color = pick();
    const cx = (0.2 + 0.6 * u()) * S;
    const cy = (0.2 + 0.6 * u()) * S;
    const rx = (0.08 + 0.3 * u()) * S;
    const ry = rx * (0.4 + 0.9 * u());
    const turn = Math.PI * u();
    const a = 0.02 + 0.05 * u();
    blobs.push({ color, cx, cy, rx, ry, turn, a });
  }
  const streaks: NebulaStreak[] = [];
  const m = 3 + Math.floor(4 * u());
  for (let i = 0; i < m; i++) {
    const color = pick();
    const x0 = (0.1 + 0.8 * u()) * S;
    const y0 = (0.1 + 0.8 * u()) * S;
    const x1 = (0.1 + 0.8 * u()) * S;
    const y1 = (0.1 + 0.8 * u()) * S;
    const qx = (0.1 + 0.8 * u()) * S;
    const qy = (0.1 + 0.8 * u()) * S;
    const a = 0.015 + 0.03 * u();
    const width = 0.5 + 1.5 * u();
    streaks.push({ color, x0, y0, x1, y1, qx, qy, a, width });
  }
  const gx = (0.3 + 0.4 * u()) * S;
  const gy = (0.3 + 0.4 * u()) * S;
  const gr = (0.02 + 0.06 * u()) * S;
  return { blobs, streaks, core: { color: palette[0], gx, gy, gr } };
}

/** A colour with its alpha written to three decimals. */
function rgba(c: Rgb, alpha: number): string {
  return `rgba(${c[0]},${c[1]},${c[2]},${Math.round(alpha * 1000) / 1000})`;
}

/** Paints a planned nebula picture onto a 2D context of a 512 × 512 canvas. */
export function drawNebula(ctx: CanvasRenderingContext2D, paint: NebulaPaint): void {
  const S = NEBULA_TEXTURE_SIZE;
  ctx.clearRect(0, 0, S, S);
  for (const b of paint.blobs) {
    ctx.save();
    ctx.translate(b.cx, b.cy);
    ctx.rotate(b.turn);
    ctx.scale(1, b.ry / b.rx);
    const g = ctx.createRadialGradient(0, 0, 0, 0, 0, b.rx);
    g.addColorStop(0, rgba(b.color, 1.6 * b.a));
    g.addColorStop(0.4, rgba(b.color, 0.7 * b.a));
    g.addColorStop(0.75, rgba(b.color, 0.2 * b.a));
    g.addColorStop(1, rgba(b.color, 0));
    ctx.fillStyle = g;
    ctx.beginPath();
    ctx.arc(0, 0, b.rx, 0, Math.PI * 2);
    ctx.fill();
    ctx.restore();
  }
  for (const s of paint.streaks) {
    const g = ctx.createLinearGradient(s.x0, s.y0, s.x1, s.y1);
    g.addColorStop(0, rgba(s.color, 0));
    g.addColorStop(0.4, rgba(s.color, s.a));
    g.addColorStop(0.6, rgba(s.color, s.a));
    g.addColorStop(1, rgba(s.color, 0));
    ctx.strokeStyle = g;
    ctx.lineWidth = s.width;
    ctx.beginPath();
    ctx.moveTo(s.x0, s.y0);
    ctx.quadraticCurveTo(s.qx, s.qy, s.x1, s.y1);
    ctx.stroke();
  }
  const { color: c, gx, gy, gr } = paint.core;
  const core = ctx.createRadialGradient(gx, gy, 0, gx, gy, gr);
  core.addColorStop(0, 'rgba(255,255,255,0.1)');
  core.addColorStop(0.4, rgba([Math.min(c[0] + 60, 255), Math.min(c[1] + 60, 255), Math.min(c[2] + 60, 255)], 0.06));
  core.addColorStop(1, rgba(c, 0));
  ctx.fillStyle = core;
  ctx.fillRect(0, 0, S, S);
  // Keep the paint only inside a soft disc: whole within 128 px, gone at 256 px and beyond.
  ctx.globalCompositeOperation = 'destination-in';
  const fade = ctx.createRadialGradient(S / 2, S / 2, S / 4, S / 2, S / 2, S / 2);
  fade.addColorStop(0, 'rgba(0,0,0,1)');
  fade.addColorStop(0.7, 'rgba(0,0,0,0.8)');
  fade.addColorStop(1, 'rgba(0,0,0,0)');
  ctx.fillStyle = fade;
  ctx.fillRect(0, 0, S, S);
  ctx.globalCompositeOperation = 'source-over';
}

export interface NebulaSpritePlan {
  group: number;
  paint: NebulaPaint;
  position: [number, number, number];
  scale: [number, number];
}

/** Every nebula sprite of a sky, in drawing order, with the picture it wears. */
export function planNebulae(systemSeed: unknown): NebulaSpritePlan[] {
  const u = createSeededRandom(baseSeed(systemSeed) + SKY_SEED_NEBULAE);
  const sprites: NebulaSpritePlan[] = [];
  nebulaGroups.forEach((group, gi) => {
    for (let cl = 0; cl < group.clusters; cl++) {
      const theta = 2 * Math.PI * u();
      const phi = Math.acos(2 * u() - 1);
      const cx = 75 * Math.sin(phi) * Math.cos(theta);
      const cy = 75 * Math.sin(phi) * Math.sin(theta);
      const cz = 75 * Math.cos(phi);
      const k = 3 + Math.floor(3 * u());
      for (let i = 0; i < k; i++) {
        const paint = planNebulaTexture(u, group.palette);
        const x = cx + (u() - 0.5) * 6;
        const y = cy + (u() - 0.5) * 6;
        const z = cz + (u() - 0.5) * 6;
        const s = 14 + 22 * u();
        const sx = s * (0.6 + 0.8 * u());
        const sy = s * (0.6 + 0.8 * u());
        sprites.push({ group: gi, paint, position: [x, y, z], scale: [sx, sy] });
      }
    }
  });
  return sprites;
}

function starPoints(layer: StarLayer, material: PointsMaterial): Points {
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new Float32BufferAttribute(layer.positions, 3));
  geometry.setAttribute('color', new Float32BufferAttribute(layer.colors, 3));
  return new Points(geometry, material);
}

/**
 * Fills the background scene with the three sky layers, in their fixed order: the two star
 * clouds, then the nebulae, drawn over the stars with additive blending.
 */
export function buildBackgroundSky(system: Pick<StarSystem, 'seed'>, bgScene: Scene): void {
  bgScene.add(
    starPoints(
      farStarShell(system.seed),
      new PointsMaterial({ size: 0.12, sizeAttenuation: true, vertexColors: true, transparent: true, opacity: 0.9 }),
    ),
  );
  bgScene.add(
    starPoints(
      galacticBand(system.seed),
      new PointsMaterial({
        size: 0.06,
        sizeAttenuation: true,
        vertexColors: true,
        transparent: true,
        opacity: 0.45,
        depthWrite: false,
      }),
    ),
  );
  bgScene.add(nebulaLayer(baseSeed(system.seed)));
}

// A nebula cloud drawn into the cube picture. It writes what a camera-facing sprite of the same
// picture wrote on the screen (tone mapped, then sRGB encoded, then added in proportion to its
// alpha), so that the picture, added to the screen as it is, shows the clouds as the sprites did.
const CLOUD_VERTEX = /* glsl */ `
varying vec2 vUv;
void main() {
  // the pictures are uploaded as the canvas holds them, top row first
  vUv = vec2(uv.x, 1.0 - uv.y);
  gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
}`;
const CLOUD_FRAGMENT = /* glsl */ `
#include <tonemapping_pars_fragment>
uniform sampler2D map;
varying vec2 vUv;
void main() {
  vec4 texel = texture2D(map, vUv);
  // the pictures are uploaded with their colours multiplied by alpha, as the canvas keeps them
  vec3 colour = texel.rgb / max(texel.a, 1.0 / 255.0);
  gl_FragColor = vec4(sRGBTransferOETF(vec4(ACESFilmicToneMapping(colour), 1.0)).rgb, texel.a);
}`;

// The nebula layer of the sky: a box around the sky camera that adds the cube picture.
const SKY_VERTEX = /* glsl */ `
varying vec3 vDirection;
void main() {
  vDirection = position;
  gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
}`;
const SKY_FRAGMENT = /* glsl */ `
uniform samplerCube sky;
varying vec3 vDirection;
void main() {
  gl_FragColor = vec4(textureCube(sky, vDirection).rgb, 1.0);
}`;

const bakeClear = new Color();

// One material draws every cloud, each with its own picture, set just before its draw. It is
// made once and kept with the page's one renderer, so that its program is compiled once.
let cloudMaterial: ShaderMaterial | null = null;

function sharedCloudMaterial(): ShaderMaterial {
  if (cloudMaterial === null) {
    cloudMaterial = new ShaderMaterial({
      uniforms: { map: { value: null } },
      vertexShader: CLOUD_VERTEX,
      fragmentShader: CLOUD_FRAGMENT,
      transparent: true,
      blending: AdditiveBlending,
      depthTest: false,
      depthWrite: false,
      side: DoubleSide,
      // each cloud is one flat card: one draw for both faces (see the planet rings)
      forceSinglePass: true,
      toneMapped: false,
    });
  }
  return cloudMaterial;
}

// The last nebula picture drawn, kept with the page's one renderer for the next build: the
// world has one star system, so a rebuild (sign-out and sign-in, a new system answer) shows the
// same sky at once and draws nothing again. A sky of another seed replaces it.
let keptNebulae: { seed: number; target: WebGLCubeRenderTarget } | null = null;

/** Frees the kept nebula picture; the next build draws its own. */
export function forgetKeptNebulae(): void {
  keptNebulae?.target.dispose();
  keptNebulae = null;
}

/**
 * Milliseconds of a frame that painting and uploading nebula clouds may take (at least one
 * cloud a frame). The view is shown first and the clouds are drawn in over the next frames:
 * painted and uploaded all at once they held back the first frame after sign-in by 1.5 s on the
 * software renderer of the test machines.
 */
export const NEBULA_FRAME_BUDGET_MS = 12;

// The nebula picture being drawn for the shown sky, a few clouds a frame.
interface NebulaJob {
  seed: number;
  plans: NebulaSpritePlan[];
  next: number;
  clouds: Scene;
  plane: PlaneGeometry;
  textures: CanvasTexture[];
  layer: Mesh;
}
let job: NebulaJob | null = null;

/** Drops an unfinished nebula picture with the clouds painted for it (the teardown calls this). */
export function cancelNebulae(): void {
  if (!job) return;
  for (const texture of job.textures) freeCloudTexture(texture);
  job.plane.dispose();
  job = null;
}

/** True once the shown sky's nebulae are drawn (or no sky waits for them). */
export function nebulaeReady(): boolean {
  return job === null;
}

/**
 * The nebula layer of a sky: a box around the sky camera that adds the seed's cube picture. It
 * shows at once when the picture is kept from an earlier build; otherwise it stays hidden while
 * the frames that follow draw the picture (see `stepNebulae`).
 */
function nebulaLayer(seed: number): Mesh {
  const material = new ShaderMaterial({
    uniforms: { sky: { value: null } },
    vertexShader: SKY_VERTEX,
    fragmentShader: SKY_FRAGMENT,
    transparent: true,
    blending: CustomBlending,
    blendSrc: OneFactor,
    blendDst: OneFactor,
    depthTest: false,
    depthWrite: false,
    side: BackSide,
    toneMapped: false,
  });
  const layer = new Mesh(new BoxGeometry(2, 2, 2), material);
  layer.name = 'nebulae';
  // Added last, over the stars.
  layer.renderOrder = 1;
  layer.frustumCulled = false;
  cancelNebulae();
  if (keptNebulae !== null && keptNebulae.seed === seed) {
    material.uniforms.sky.value = keptNebulae.target.texture;
  } else {
    layer.visible = false;
    job = { seed, plans: planNebulae(seed), next: 0, clouds: new Scene(), plane: new PlaneGeometry(1, 1), textures: [], layer };
  }
  return layer;
}

/**
 * One frame's share of the nebulae: paints and uploads clouds until the frame's budget is
 * spent; once every cloud is uploaded, draws them all into the cube picture, frees them and
 * shows the layer. Nothing when no picture is waiting.
 */
export function stepNebulae(renderer: WebGLRenderer): void {
  const j = job;
  if (!j) return;
  const start = performance.now();
  const material = sharedCloudMaterial();
  while (j.next < j.plans.length) {
    const plan = j.plans[j.next++];
    const texture = nebulaTextureFromPlan(plan.paint);
    // A canvas keeps its colours multiplied by alpha, top row first: taken as they are, the
    // upload is a plain copy (twice as fast as with unmultiplying and flipping).
    texture.premultiplyAlpha = true;
    texture.flipY = false;
    j.textures.push(texture);
    const cloud = new Mesh(j.plane, material);
    cloud.onBeforeRender = () => {
      material.uniforms.map.value = texture;
      material.uniformsNeedUpdate = true;
    };
    cloud.position.set(plan.position[0], plan.position[1], plan.position[2]);
    cloud.scale.set(plan.scale[0], plan.scale[1], 1);
    cloud.lookAt(0, 0, 0);
    j.clouds.add(cloud);
    // Uploaded now, apart from the drawing: an upload from a canvas waits for drawing asked before it.
    renderer.initTexture(texture);
    if (!TestSwitches.nebulaeAtOnce && performance.now() - start > NEBULA_FRAME_BUDGET_MS) return;
  }
  job = null;
  let target: WebGLCubeRenderTarget;
  try {
    target = drawClouds(j.clouds, renderer);
  } finally {
    material.uniforms.map.value = null;
    j.plane.dispose();
    for (const texture of j.textures) freeCloudTexture(texture);
  }
  forgetKeptNebulae();
  keptNebulae = { seed: j.seed, target };
  (j.layer.material as ShaderMaterial).uniforms.sky.value = target.texture;
  j.layer.visible = true;
}

/**
 * Draws the clouds into a cube picture seen from the origin. Each cloud is a flat picture at
 * its planned place and size, turned to face the origin: seen from the sky camera it stands
 * where its sprite stood, and it keeps one shape across the cube's faces.
 */
function drawClouds(clouds: Scene, renderer: WebGLRenderer): WebGLCubeRenderTarget {
  const target = new WebGLCubeRenderTarget(NEBULA_CUBE_FACE, {
    generateMipmaps: false,
    minFilter: LinearFilter,
    magFilter: LinearFilter,
    depthBuffer: false,
  });
  const cubeCamera = new CubeCamera(1, 100, target);
  // The picture starts black and empty; the screen's own clear colour comes back afterwards.
  renderer.getClearColor(bakeClear);
  const clearAlpha = renderer.getClearAlpha();
  const autoClear = renderer.autoClear;
  renderer.setClearColor(0x000000, 0);
  renderer.autoClear = true;
  try {
    cubeCamera.update(renderer, clouds);
  } catch (err) {
    target.dispose();
    throw err;
  } finally {
    renderer.setClearColor(bakeClear, clearAlpha);
    renderer.autoClear = autoClear;
  }
  return target;
}

/**
 * Frees a cloud's upload and its canvas's pixels (a megabyte each) at once, instead of whenever
 * the garbage collector comes for the canvas.
 */
function freeCloudTexture(texture: CanvasTexture): void {
  texture.dispose();
  const canvas = texture.image as HTMLCanvasElement | null;
  if (canvas) {
    canvas.width = 0;
    canvas.height = 0;
  }
}

/** One nebula picture; the texture keeps the canvas values as they are (no sRGB decoding), like the star colours. */
function nebulaTextureFromPlan(paint: NebulaPaint): CanvasTexture {
  const canvas = document.createElement('canvas');
  canvas.width = NEBULA_TEXTURE_SIZE;
  canvas.height = NEBULA_TEXTURE_SIZE;
  const ctx = canvas.getContext('2d');
  if (ctx) drawNebula(ctx, paint);
  return new CanvasTexture(canvas);
}
