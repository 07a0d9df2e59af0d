// The sky camera never leaves the origin, so the nebulae look the same from every frame: they
// are drawn once into a cube picture around the origin, and each frame shows that picture with
// one draw instead of blending three to five dozen large sprites over the screen. The picture
// is drawn in the frames after the view first shows, a few clouds a frame, and kept for the next
// build of the sky.
import {
  BoxGeometry,
  CanvasTexture,
  Color,
  CubeCamera,
  CustomBlending,
  DoubleSide,
  LinearFilter,
  Mesh,
  OneFactor,
  PlaneGeometry,
  Scene,
  ShaderMaterial,
  WebGLCubeRenderTarget,
  AdditiveBlending,
  BackSide,
  type WebGLRenderer,
} from 'three';
import { TestSwitches } from '../core/testSwitches';
import { planNebulae, type NebulaSpritePlan } from './skyLayout';
import { nebulaTextureFromPlan } from './nebulaPaint';

/**
 * Side of each face of the nebulae's cube picture. At 1280 × 800 the sky camera shows about
 * 14 pixels per degree; a face of 1024 holds 11 at its middle and 23 at its corners, which the
 * soft clouds do not miss. The picture takes 24 MB, against about 64 MB for the sprites' own
 * pictures with their mipmaps.
 */
export const NEBULA_CUBE_FACE = 1024;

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
export function nebulaLayer(seed: number): Mesh {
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
