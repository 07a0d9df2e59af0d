// The one WebGL renderer of the page. Making a WebGL context is slow, and dropping one by force
// froze the page for seconds under software rendering, so the view keeps one renderer and its
// canvas for the page's life and hands them from one scene build to the next. A teardown frees
// everything that was drawn with it (its memory counts go back to zero), not the context.
import { TestSwitches } from '../core/testSwitches';
import { ACESFilmicToneMapping, SRGBColorSpace, WebGLRenderer, type Material } from 'three';
import { registerDebug } from '../core/debug';
import { isSoftwareRendererName, planetPictureScale, wantsEdgeSmoothing } from './quality';
import { qualitySetting } from './resolution';

let kept: WebGLRenderer | null = null;

/** What the page's renderer was made with (for the benchmarks and the browser tests). */
export const RendererFacts = { name: '', software: false, edgeSmoothing: true, pictureScale: 1 as 1 | 0.5 };

/**
 * The name of the WebGL renderer the page would get, read from a one-pixel context that is then
 * let go (the unmasked name where the browser gives it). Empty when WebGL is missing.
 */
function webglRendererName(): string {
  const probe = document.createElement('canvas');
  probe.width = 1;
  probe.height = 1;
  const gl = probe.getContext('webgl2') ?? probe.getContext('webgl');
  if (!gl) return '';
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  const name: unknown = gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER);
  gl.getExtension('WEBGL_lose_context')?.loseContext();
  return typeof name === 'string' ? name : '';
}

/** The page's renderer, made (with the view's fixed settings) on first use. */
export function acquireRenderer(): WebGLRenderer {
  if (kept) return kept;
  const canvas = document.createElement('canvas');
  canvas.id = 'solar-canvas';
  RendererFacts.name = webglRendererName();
  // The desktop host says so where the engine hides the renderer's name.
  const host = (window as { vexmoorHost?: { softwareDrawing?: unknown } }).vexmoorHost;
  RendererFacts.software = isSoftwareRendererName(RendererFacts.name) || host?.softwareDrawing === true;
  RendererFacts.edgeSmoothing = wantsEdgeSmoothing(qualitySetting(), RendererFacts.software);
  RendererFacts.pictureScale = planetPictureScale(qualitySetting(), RendererFacts.software);
  // Test builds: a page opened with the no-WebGL switch gets no context, as a blocked browser does.
  if (TestSwitches.noWebGL) canvas.getContext = (() => null) as typeof canvas.getContext;
  const renderer = new WebGLRenderer({ canvas, antialias: RendererFacts.edgeSmoothing, alpha: false });
  renderer.shadowMap.enabled = true;
  // The shadow map is drawn only in frames that show something receiving shadows.
  renderer.shadowMap.autoUpdate = false;
  renderer.toneMapping = ACESFilmicToneMapping;
  renderer.toneMappingExposure = 1.25;
  renderer.outputColorSpace = SRGBColorSpace;
  renderer.setClearColor(0x04060f, 1);
  kept = renderer;
  return renderer;
}

/** Frees what a scene left in the renderer's own lists; the renderer and its context stay. */
export function releaseSceneFromRenderer(renderer: WebGLRenderer): void {
  renderer.renderLists.dispose();
}

// The materials of the last scene, kept (with nothing else of that scene) until the next scene
// has drawn its first frame. A material's compiled program lives as long as some material uses
// it; held over, the programs pass to the new scene's materials of the same kinds, and a rebuild
// compiles nothing again (under software rendering the compiling took most of a rebuild).
const retired: Material[] = [];

/** Hands a material of a torn-down scene over to be freed after the next scene's first frame. */
export function retireMaterial(material: Material): void {
  retired.push(material);
}

/** Frees the retired materials (their programs go with them unless a new material took them). */
export function releaseRetiredMaterials(): void {
  for (const material of retired) material.dispose();
  retired.length = 0;
}

registerDebug('renderer', RendererFacts);
