// Play benchmark in the real desktop host, run by hand through host/bench/play.sh (not part of
// the test command). The host carrying the test build is driven through WebKitGTK's WebDriver
// (the browser tests' host engine, on its own Xvfb screen at 1280 x 800) against a local game
// service started in this process. A new player registers through the real screens; then, for
// the star system and for a planet's surface carrying 30 mining buildings and 30 routes (placed
// through the service's REST API), it prints the frames per second and the frame gaps of the
// running loop, the drawing quality the adaptive rule chose, the draw calls of a frame, and the
// memory (proportional set size, private memory beside) of the host and of its web processes,
// and at each stage the memory's breakdown: the textures by kind (the decoded pictures the page
// still holds, the renderer's uploads from their dimensions and formats), the geometries' source
// arrays and uploads (the scene's, the sky's, the glTF model templates'), the drawing buffer, the
// JavaScript heap where the engine gives it, and the web process's mappings (anonymous memory,
// malloc heap, libraries, other files).
//
// Env: BENCH_SECONDS (length of each measurement, default 15), BENCH_SETTLE_SECONDS (time the
// adaptive rule gets before, default 8), BENCH_QUALITY (auto, high, medium, low: pins the quality
// first, default none: the player's default), BENCH_SCREENSHOTS=DIR (a screenshot of each scene),
// BENCH_LAYERS=1 or a list of the probes' labels (after the star system's figures, the same measurement with one part of the
// frame left out at a time, at the quality pinned by BENCH_LAYERS_QUALITY, default low: what each
// part costs the software renderer), BENCH_SURFACE_LAYERS (the same on the crowded surface, at its
// own quality), BENCH_SURFACE_EVAL (as BENCH_EVAL, on the crowded surface), BENCH_SURFACE_DRAWS=1 (the draws of a crowded-surface frame timed one by one), BENCH_VISITS (the surface visits after it, default 10; 0 ends there), BENCH_SURFACE=0 (the star system only), BENCH_PAGE_PARAMS
// (more of the page's address, `a=b&c=d`, for an experiment), BENCH_MEMORY_DETAIL=1 (the web
// process's memory at the sign-in screen too, and by mapping each time), BENCH_EVAL (a `vx` expression whose
// value is printed once the star system is drawn, e.g. a list of what is drawn), and the host engine's own (VEXMOOR_HOST_BINARY, VEXMOOR_WEBDRIVER, VEXMOOR_E2E_LOG).
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { hostEngine } from '../engine-host';
import { clientDir, repoRoot, type ServiceHandle } from '../harness';
import { debug, openApp, pointerClick, registerAndFound, waitForDebug, type JourneyEnv, type Tab } from '../journey';
import { SYSTEM_READY } from '../harness';

const SECONDS = Number(process.env.BENCH_SECONDS || 15);
const SETTLE_SECONDS = Number(process.env.BENCH_SETTLE_SECONDS || 8);
const QUALITY = process.env.BENCH_QUALITY || '';
const SHOTS = process.env.BENCH_SCREENSHOTS || '';
const LAYERS = process.env.BENCH_LAYERS || '';
const LAYER_LABELS = LAYERS === '1' ? null : LAYERS.split(',');
const LAYERS_QUALITY = process.env.BENCH_LAYERS_QUALITY || 'low';
const MEMORY_DETAIL = process.env.BENCH_MEMORY_DETAIL === '1';
const SURFACE_LAYERS = process.env.BENCH_SURFACE_LAYERS || '';
const SURFACE_LAYER_LABELS = SURFACE_LAYERS === '1' ? null : SURFACE_LAYERS.split(',');
const VISITS = Number(process.env.BENCH_VISITS ?? 10);
const BUILDINGS = 30;

/** The HUD hidden (every element beside the 3D view's canvas), in both frames' probes. */
const HUD_HIDDEN = {
  label: 'HUD hidden',
  apply: `window.__benchHidden = [...document.body.children].filter((el) => !el.contains(vx.system.RenderContext.renderer.domElement));
      for (const el of window.__benchHidden) el.style.visibility = 'hidden'`,
  undo: `for (const el of window.__benchHidden) el.style.visibility = ''`,
};

/**
 * Parts of a star-system frame, each left out in turn by `apply` and put back by `undo` (page
 * scripts; `vx` is the debug handle). What a frame gains without a part is what that part costs.
 */
const LAYER_PROBES: { label: string; apply: string; undo: string }[] = [
  { label: 'as drawn', apply: '', undo: '' },
  {
    label: 'no 3D drawing',
    apply: 'cancelAnimationFrame(vx.system.RenderContext.animId); vx.system.RenderContext.animId = null',
    undo: 'vx.system.renderFrame()',
  },
  HUD_HIDDEN,
  {
    label: 'no backdrop blur',
    apply: `const style = document.createElement('style'); style.id = 'bench-no-blur';
      style.textContent = '* { backdrop-filter: none !important; -webkit-backdrop-filter: none !important }';
      document.head.append(style)`,
    undo: `document.getElementById('bench-no-blur').remove()`,
  },
  { label: 'no sky', apply: 'vx.system.RenderContext.bgScene.visible = false', undo: 'vx.system.RenderContext.bgScene.visible = true' },
  {
    label: 'no orbit lines',
    apply: 'if (vx.system.SystemObjects.orbitLines) vx.system.SystemObjects.orbitLines.visible = false',
    undo: 'if (vx.system.SystemObjects.orbitLines) vx.system.SystemObjects.orbitLines.visible = true',
  },
  {
    label: 'no planet rings',
    apply: 'for (const o of vx.system.SystemObjects.planetRingObjects) o.visible = false',
    undo: 'for (const o of vx.system.SystemObjects.planetRingObjects) o.visible = true',
  },
  {
    label: 'no planets',
    apply: 'for (const p of vx.system.SystemObjects.planetObjects) p.mesh.visible = false',
    undo: 'for (const p of vx.system.SystemObjects.planetObjects) p.mesh.visible = true',
  },
  {
    label: 'no star or glow',
    apply: `window.__benchStar = vx.system.RenderContext.scene.children.filter((o) => o.isMesh && o.geometry.type === 'SphereGeometry' && o.geometry.parameters.radius <= 6.1 && !vx.system.SystemObjects.planetObjects.some((p) => p.mesh === o));
      for (const o of window.__benchStar) o.visible = false`,
    undo: 'for (const o of window.__benchStar) o.visible = true',
  },
  {
    label: 'no scene or sky (clear only)',
    apply: 'vx.system.RenderContext.scene.visible = false; vx.system.RenderContext.bgScene.visible = false',
    undo: 'vx.system.RenderContext.scene.visible = true; vx.system.RenderContext.bgScene.visible = true',
  },
];

/**
 * Parts of a crowded-surface frame, left out in turn like LAYER_PROBES (BENCH_SURFACE_LAYERS), at
 * the quality the surface runs at: what each part costs the page's main thread there.
 */
const SURFACE_PROBES: { label: string; apply: string; undo: string }[] = [
  { label: 'as drawn', apply: '', undo: '' },
  { label: 'no sky', apply: 'vx.system.RenderContext.bgScene.visible = false', undo: 'vx.system.RenderContext.bgScene.visible = true' },
  {
    label: 'no planet sphere',
    apply: 'vx.system.SystemObjects.planetObjects.find((p) => p.planet.id === vx.SurfaceState.activePlanetId).mesh.visible = false',
    undo: 'vx.system.SystemObjects.planetObjects.find((p) => p.planet.id === vx.SurfaceState.activePlanetId).mesh.visible = true',
  },
  {
    label: 'no atmosphere shell',
    apply: 'vx.system.SystemObjects.planetObjects.find((p) => p.planet.id === vx.SurfaceState.activePlanetId).atmoMesh.visible = false',
    undo: 'vx.system.SystemObjects.planetObjects.find((p) => p.planet.id === vx.SurfaceState.activePlanetId).atmoMesh.visible = true',
  },
  {
    label: 'no extractors',
    apply: 'for (const m of vx.surface.drawn().extractors.copies.meshes) m.visible = false',
    undo: 'for (const m of vx.surface.drawn().extractors.copies.meshes) m.visible = true',
  },
  {
    label: 'no lamp halos',
    apply: 'vx.surface.drawn().lamps.halos.material.visible = false',
    undo: 'vx.surface.drawn().lamps.halos.material.visible = true',
  },
  {
    label: 'no lightning arcs',
    apply: 'vx.surface.drawn().lamps.arcs.material.visible = false',
    undo: 'vx.surface.drawn().lamps.arcs.material.visible = true',
  },
  {
    label: 'no drones',
    apply: 'for (const m of vx.surface.drawn().drones.drawn.meshes) m.visible = false',
    undo: 'for (const m of vx.surface.drawn().drones.drawn.meshes) m.visible = true',
  },
  // The halos changed in place rather than left out: a quarter of their pixels, a tenth of them,
  // a fresh painted glow, the same glow sent again or made again, no smaller pictures, no picture
  // sampled. What changes tells a cost of pixels from one of the draw itself. On this machine
  // the hidden cost is not the halos' own draw (0.2 ms) but the two resource badges' draws after
  // it: each waits about 1.2 ms inside the GL for the drawing threads (BENCH_SURFACE_DRAWS shows
  // it). Once the fresh glow has been drawn and taken back, those waits end for the rest of the
  // visit (0.02 ms). The glow sent again or made again, uploaded from pixels rather than a
  // canvas, the badges drawn last or the halos hidden do not end them; the glow sent again
  // without smaller pictures ended them in one run of two.
  {
    label: 'halos half size',
    apply: 'for (const m of vx.SurfaceState.facilityMarkers.values()) for (const h of m.userData.lampHalos ?? []) h.scale.multiplyScalar(0.5)',
    undo: 'for (const m of vx.SurfaceState.facilityMarkers.values()) for (const h of m.userData.lampHalos ?? []) h.scale.multiplyScalar(2)',
  },
  {
    label: 'halos painted texture',
    apply: `const m = vx.surface.drawn().lamps.halos.material; window.__benchFrag = m.fragmentShader;
      const canvas = document.createElement('canvas'); canvas.width = 128; canvas.height = 128;
      const ctx = canvas.getContext('2d'); const g = ctx.createRadialGradient(64, 64, 0, 64, 64, 64);
      g.addColorStop(0, 'rgba(255,255,255,1)'); g.addColorStop(0.15, 'rgba(255,255,255,0.75)'); g.addColorStop(0.4, 'rgba(255,255,255,0.25)');
      g.addColorStop(0.75, 'rgba(255,255,255,0.05)'); g.addColorStop(1, 'rgba(255,255,255,0)'); ctx.fillStyle = g; ctx.fillRect(0, 0, 128, 128);
      const Ctor = vx.SurfaceState.hotspotStates[0].sprite.material.map.constructor;
      window.__benchMapUniform = m.uniforms.map; m.uniforms.map = { value: new Ctor(canvas) };
      m.fragmentShader = 'uniform vec3 diffuse; uniform float opacity; uniform sampler2D map; varying vec2 vUv; void main() { gl_FragColor = vec4(diffuse, opacity) * texture2D(map, vUv);\\n#include <tonemapping_fragment>\\n#include <colorspace_fragment>\\n}'; m.needsUpdate = true`,
    undo: `const m = vx.surface.drawn().lamps.halos.material; m.fragmentShader = window.__benchFrag; m.uniforms.map.value.dispose();
      if (window.__benchMapUniform) m.uniforms.map = window.__benchMapUniform; else delete m.uniforms.map; m.needsUpdate = true`,
  },
  {
    label: 'halos a tenth drawn',
    apply: 'const h = vx.surface.drawn().lamps.halos; window.__benchCount = h.count; h.count = Math.ceil(h.count / 10)',
    undo: 'vx.surface.drawn().lamps.halos.count = window.__benchCount',
  },
  {
    // the halos drawn for one frame with a copy of their glow, which is then freed
    label: 'halos a frame with a copy',
    apply: `const m = vx.surface.drawn().lamps.halos.material; const glow = m.uniforms.map.value; const copy = new glow.constructor(glow.image);
      m.uniforms.map.value = copy; requestAnimationFrame(() => requestAnimationFrame(() => { m.uniforms.map.value = glow; copy.dispose(); }))`,
    undo: '',
  },
  {
    // a 2 x 2 picture whose smaller pictures the GL makes, freed at once: the GL's last mipmap
    // work is then on a texture no draw samples
    label: 'throwaway mipmaps made',
    apply: `const glow = vx.surface.drawn().lamps.halos.material.uniforms.map.value; const c = document.createElement('canvas'); c.width = 2; c.height = 2;
      const t = new glow.constructor(c); vx.system.RenderContext.renderer.initTexture(t); t.dispose()`,
    undo: '',
  },
  {
    label: 'halo texture without mipmaps',
    apply: 'const t = vx.surface.drawn().lamps.halos.material.uniforms.map.value; t.mipmaps = []; t.generateMipmaps = false; t.minFilter = 1006; t.needsUpdate = true',
    undo: '',
  },
  {
    label: 'halo texture sent again',
    apply: 'vx.surface.drawn().lamps.halos.material.uniforms.map.value.needsUpdate = true',
    undo: '',
  },
  {
    label: 'halo texture disposed',
    apply: 'vx.surface.drawn().lamps.halos.material.uniforms.map.value.dispose()',
    undo: '',
  },
  {
    label: 'halos untextured',
    apply: `const m = vx.surface.drawn().lamps.halos.material; window.__benchFrag = m.fragmentShader;
      m.fragmentShader = 'uniform vec3 diffuse; uniform float opacity; uniform sampler2D map; varying vec2 vUv; void main() { gl_FragColor = vec4(diffuse, opacity * 0.2); }'; m.needsUpdate = true`,
    undo: 'const m = vx.surface.drawn().lamps.halos.material; m.fragmentShader = window.__benchFrag; m.needsUpdate = true',
  },
  {
    label: 'extractor triangles halved',
    apply: 'for (const m of vx.surface.drawn().extractors.copies.meshes) { const g = m.geometry; g.setDrawRange(0, Math.floor((g.index ? g.index.count : g.attributes.position.count) / 6) * 3); }',
    undo: 'for (const m of vx.surface.drawn().extractors.copies.meshes) m.geometry.setDrawRange(0, Infinity)',
  },
  ...[0, 1, 2, 3].map((k) => ({
    label: `no extractor part ${k}`,
    apply: `vx.surface.drawn().extractors.copies.meshes[${k}].visible = false`,
    undo: `vx.surface.drawn().extractors.copies.meshes[${k}].visible = true`,
  })),
  {
    label: 'no nebula',
    apply: 'vx.system.RenderContext.bgScene.children[2].visible = false',
    undo: 'vx.system.RenderContext.bgScene.children[2].visible = true',
  },
  { label: 'no routes', apply: 'vx.surface.drawn().routes.lines.visible = false', undo: 'vx.surface.drawn().routes.lines.visible = true' },
  {
    label: 'no badges',
    apply: 'for (const s of vx.SurfaceState.hotspotStates) s.sprite.visible = false',
    undo: 'for (const s of vx.SurfaceState.hotspotStates) s.sprite.visible = true',
  },
  HUD_HIDDEN,
  {
    label: 'no scene or sky (clear only)',
    apply: 'vx.system.RenderContext.scene.visible = false; vx.system.RenderContext.bgScene.visible = false',
    undo: 'vx.system.RenderContext.scene.visible = true; vx.system.RenderContext.bgScene.visible = true',
  },
];

let probeShots = 0;

/**
 * The probes that BENCH_…LAYERS names, in the order named (a label named twice is measured twice:
 * alternating runs show the noise), or every probe (1), each applied, measured and undone in turn.
 */
async function runProbes(tab: Tab, probes: typeof LAYER_PROBES, labels: string[] | null): Promise<void> {
  const chosen = labels ? labels.map((label) => probes.find((p) => p.label === label.trim())) : probes;
  for (const probe of chosen) {
    if (!probe) continue;
    if (probe.apply) await debug(tab, `(() => { ${probe.apply}; return true })()`);
    await new Promise((done) => setTimeout(done, 2000));
    report(`  ${probe.label}`, await recordLoop(tab, Math.min(SECONDS, 6)), false);
    if (SHOTS) writeFileSync(join(SHOTS, `probe-${++probeShots}-${probe.label.replace(/[^a-z0-9]+/gi, '-')}.png`), await tab.screenshot());
    if (probe.undo) await debug(tab, `(() => { ${probe.undo}; return true })()`);
  }
}

/**
 * Every WebGL call of the page timed for 3 s, the draws grouped by call, element count, instances
 * and the renderer's program (BENCH_SURFACE_DRAWS=1): which draw of the frame the main thread
 * waits in. WebKit's clock ticks in whole milliseconds, so only the averages over the frames count.
 */
const TIME_DRAWS = `new Promise((done) => {
  const r = vx.system.RenderContext.renderer;
  const gl = r.getContext();
  const proto = Object.getPrototypeOf(gl);
  const calls = {};
  const draws = {};
  let frames = 0;
  let running = true;
  let program = null;
  const count = () => { frames++; if (running) requestAnimationFrame(count); };
  const names = [];
  for (const name of Object.getOwnPropertyNames(proto)) {
    const d = Object.getOwnPropertyDescriptor(proto, name);
    if (!d || typeof d.value !== 'function') continue;
    const f = d.value;
    names.push(name);
    gl[name] = function (...args) {
      if (name === 'useProgram') program = args[0];
      const t0 = performance.now();
      try { return f.apply(gl, args); } finally {
        const dt = performance.now() - t0;
        const c = calls[name] || (calls[name] = [0, 0]); c[0]++; c[1] += dt;
        if (name.startsWith('draw')) {
          const p = r.info.programs.find((q) => q.program === program);
          const key = name + ' ' + args[1] + (args[4] === undefined ? '' : ' x' + args[4]) + ' (' + (p ? (p.name || 'program') + ' ' + p.id : '?') + ')';
          const e = draws[key] || (draws[key] = [0, 0]); e[0]++; e[1] += dt;
        }
      }
    };
  }
  requestAnimationFrame(count);
  setTimeout(() => {
    running = false;
    for (const name of names) delete gl[name];
    const per = (list) => Object.entries(list).sort((a, b) => b[1][1] - a[1][1]).map(([k, [c, t]]) => k + ': ' + (c / frames).toFixed(1) + ' a frame, ' + (t / frames).toFixed(2) + ' ms');
    done({ frames, calls: per(calls).slice(0, 6), draws: per(draws) });
  }, 3000);
})`;

interface RunningServer {
  url: string;
  promoteAdmin(username: string): unknown;
  close(): Promise<void>;
}

/** The service in this process, where a building may stand anywhere on the surface. */
async function startBenchService(dataDir: string): Promise<RunningServer> {
  // a path held in a variable: the service is loaded as it runs, not type-checked with the tests
  const entry = join(repoRoot, 'service/src/server.ts');
  const { startServer } = (await import(entry)) as { startServer(options: object): Promise<RunningServer> };
  return startServer({ port: 0, data: dataDir, staticDir: clientDir(), placeAnywhere: true, log: () => {} });
}

async function rest<T>(base: string, token: string | null, method: string, path: string, body?: unknown): Promise<T> {
  const answer = await fetch(`${base}/api${path}`, {
    method,
    headers: { ...(body === undefined ? {} : { 'content-type': 'application/json' }), ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await answer.text();
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${text}`);
  return (text ? JSON.parse(text) : null) as T;
}

/** 30 mining buildings spread over the planet, and a route from each to its neighbour. */
async function buildCrowdedSurface(base: string, token: string, planetId: string): Promise<void> {
  await rest(base, token, 'POST', '/research/basic_transport');
  const ids: string[] = [];
  for (let i = 0; i < BUILDINGS; i++) {
    const f = (i + 0.5) / BUILDINGS;
    const phi = Math.acos(1 - 2 * f);
    const theta = (2.39996 * i) % (2 * Math.PI);
    const placed = await rest<{ facility: { id: string } }>(base, token, 'POST', `/surface/planets/${encodeURIComponent(planetId)}/facilities`, {
      facilityType: 'mining_building',
      phi,
      theta,
    });
    ids.push(placed.facility.id);
  }
  for (let i = 0; i < BUILDINGS; i++) {
    await rest(base, token, 'POST', '/surface/routes', { fromFacilityId: ids[i], toFacilityId: ids[(i + 1) % BUILDINGS] });
  }
}

interface Loop {
  /** Per frame: the page's frame callback (script and draw submission), and of it the two draws. */
  mainMs: number;
  drawMs: number;
  frames: number;
  seconds: number;
  gaps: number[];
  calls: number;
  triangles: number;
  quality: { setting: string; scale: number; pixelRatio: number };
  buffer: [number, number];
}

/**
 * Records the running loop's frame gaps for `seconds`, then the draw calls of the next frames.
 * Sent as text: a function's source as tsx compiles it names helpers the page does not have.
 */
function recordLoop(tab: Tab, seconds: number): Promise<Loop> {
  return tab.evaluate<Loop>(`new Promise((done) => {
    const vx = window.vxDebug;
    const ms = ${seconds * 1000};
    const gaps = [];
    let start = 0;
    let last = 0;
    // the page's frame callback timed: what of each frame the page's own work takes on its main thread
    const raf = window.requestAnimationFrame;
    const frame = vx.system.renderFrame;
    const renderer0 = vx.system.RenderContext.renderer;
    const render = renderer0.render;
    let mainMs = 0;
    let drawMs = 0;
    let timed = 0;
    window.requestAnimationFrame = (callback) => raf.call(window, (now) => {
      if (callback !== frame) return callback(now);
      const t0 = performance.now();
      try { callback(now); } finally { mainMs += performance.now() - t0; timed++; }
    });
    renderer0.render = function (...args) {
      const t0 = performance.now();
      try { return render.apply(this, args); } finally { drawMs += performance.now() - t0; }
    };
    const count = (renderer, end) => {
      window.requestAnimationFrame = raf;
      renderer0.render = render;
      // draw calls of the frames that follow, both passes counted
      const info = renderer.info;
      info.autoReset = false;
      info.reset();
      let frames = 0;
      const next = () => {
        if (++frames < 10) { requestAnimationFrame(next); return; }
        const calls = info.render.calls / frames;
        const triangles = info.render.triangles / frames;
        info.autoReset = true;
        const canvas = renderer.domElement;
        done({ mainMs: mainMs / Math.max(1, timed), drawMs: drawMs / Math.max(1, timed), frames: gaps.length, seconds: (end - start) / 1000, gaps, calls, triangles,
          quality: vx.quality.qualityReport(), buffer: [canvas.width, canvas.height] });
      };
      requestAnimationFrame(next);
    };
    const tick = (now) => {
      gaps.push(now - last);
      last = now;
      if (now - start < ms) requestAnimationFrame(tick);
      else count(vx.system.RenderContext.renderer, now);
    };
    requestAnimationFrame((now) => { start = now; last = now; requestAnimationFrame(tick); });
  })`);
}

/** The processes started below this one (the host, its web processes, the driver…), by pid with their command names. */
function processesBelow(): Map<number, string> {
  const parents = new Map<number, number>();
  const names = new Map<number, string>();
  for (const entry of readdirSync('/proc')) {
    const pid = Number(entry);
    if (!Number.isInteger(pid)) continue;
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      names.set(pid, stat.slice(stat.indexOf('(') + 1, close));
      parents.set(pid, Number(stat.slice(close + 2).split(' ')[1]));
    } catch {
      // ended meanwhile
    }
  }
  const below = (pid: number): boolean => {
    for (let p = parents.get(pid); p !== undefined && p > 1; p = parents.get(p)) if (p === process.pid) return true;
    return false;
  };
  for (const pid of names.keys()) if (!below(pid)) names.delete(pid);
  return names;
}

/** Proportional set size (kB) of each process below this one, by command name, and the private memory of the three. */
function memory(): { host: number; web: number; network: number; private: number; others: Record<string, number> } {
  const out = { host: 0, web: 0, network: 0, private: 0, others: {} as Record<string, number> };
  for (const [pid, name] of processesBelow()) {
    let pss = 0;
    let own = 0;
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      pss = Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      own = Number(/^Private_Clean:\s+(\d+)/m.exec(rollup)?.[1] ?? 0) + Number(/^Private_Dirty:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      continue;
    }
    if (/^(vexmoor|WebKitWebProces|WebKitNetworkPr)/.test(name)) out.private += own;
    if (name.startsWith('vexmoor')) out.host += pss;
    else if (name.startsWith('WebKitWebProces')) out.web += pss;
    else if (name.startsWith('WebKitNetworkPr')) out.network += pss;
    else out.others[name] = (out.others[name] ?? 0) + pss;
  }
  return out;
}

/** The smaps text of each web process below this one (a process that ended meanwhile is passed over). */
function* webProcessSmaps(): Generator<string> {
  for (const [pid, name] of processesBelow()) {
    if (!name.startsWith('WebKitWebProces')) continue;
    try {
      yield readFileSync(`/proc/${pid}/smaps`, 'utf8');
    } catch {
      // gone between the listing and the read
    }
  }
}

/**
 * Where the web process's memory is (those below this one): its proportional set size by mapping, the files (libraries,
 * fonts, caches) by name and the anonymous memory as one line, largest first.
 */
function webBreakdown(top = 12): string {
  const byName = new Map<string, number>();
  for (const smaps of webProcessSmaps()) {
    let mapping = '';
    for (const line of smaps.split('\n')) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/.exec(line);
      if (head) {
        const file = head[1].trim();
        mapping = !file ? '(anonymous)' : file.startsWith('[') ? file.replace(/:.*/, '') : file.replace(/^.*\//, '');
        continue;
      }
      const pss = /^Pss:\s+(\d+)/.exec(line);
      if (pss) byName.set(mapping, (byName.get(mapping) ?? 0) + Number(pss[1]));
    }
  }
  return [...byName]
    .sort((a, b) => b[1] - a[1])
    .slice(0, top)
    .map(([name, kb]) => `${name} ${mb(kb)}`)
    .join(', ');
}

/**
 * The web process's mappings in four sums (kB): anonymous memory, the malloc heap, shared libraries
 * and every other file (fonts, caches, the engine's shared memory), proportional and private.
 */
function webMappings(): Record<'anonymous' | 'heap' | 'libraries' | 'files', { pss: number; own: number }> {
  const sums = { anonymous: { pss: 0, own: 0 }, heap: { pss: 0, own: 0 }, libraries: { pss: 0, own: 0 }, files: { pss: 0, own: 0 } };
  for (const smaps of webProcessSmaps()) {
    let into = sums.anonymous;
    for (const line of smaps.split('\n')) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/.exec(line);
      if (head) {
        const file = head[1].trim();
        into = file === '[heap]' ? sums.heap : !file || file.startsWith('[') ? sums.anonymous : /\.so(\.|$)/.test(file) ? sums.libraries : sums.files;
        continue;
      }
      const field = /^(Pss|Private_Clean|Private_Dirty):\s+(\d+)/.exec(line);
      if (!field) continue;
      if (field[1] === 'Pss') into.pss += Number(field[2]);
      else into.own += Number(field[2]);
    }
  }
  return sums;
}

/** What the page holds, in bytes, by kind: see `pageHoldings`. */
interface Holdings {
  textures: { kind: string; count: number; picture: number; upload: number; sizes: string[] }[];
  geometry: { kind: string; count: number; source: number; upload: number }[];
  drawingBuffer: number;
  jsHeap: number | null;
  renderer: number[];
}

/**
 * Walks what the page draws (the scene, the sky's scene, the loaded model templates) and sums,
 * by kind, the textures' decoded pictures still held by the page (the engine keeps a second
 * decoded copy of a plain image in its image cache, not counted here) and the renderer's
 * uploads (from each texture's dimensions and format, a third more with mipmaps, six faces for a
 * cube), and the geometries' source arrays still held against their uploads. Sent as text (see
 * recordLoop).
 */
function pageHoldings(tab: Tab): Promise<Holdings> {
  return tab.evaluate<Holdings>(`(() => {
    const vx = window.vxDebug;
    const ctx = vx.system.RenderContext;
    const renderer = ctx.renderer;
    const uploaded = (thing) => renderer.properties.has ? renderer.properties.has(thing) : true;
    const textures = new Map();
    const geometries = new Map();
    const kindOfTexture = (t, where) => {
      if (t.isRenderTargetTexture) return where === 'sky' ? 'sky: baked cube' : 'render targets';
      const image = t.image;
      if (where === 'sky') return 'sky: cloud canvases';
      if (t.userData && t.userData.released) return 'planet pictures';
      if (typeof ImageBitmap !== 'undefined' && image instanceof ImageBitmap) return 'planet pictures';
      if (image instanceof HTMLCanvasElement) return image.width === 128 && image.height === 128 ? 'badge canvases' : 'other canvases';
      if (image instanceof HTMLImageElement) return where === 'models' ? 'model pictures' : 'pictures (plain images)';
      if (t.isDataTexture) return 'data';
      return 'other';
    };
    const addTexture = (t, where) => { if (t && t.isTexture && !textures.has(t)) textures.set(t, kindOfTexture(t, where)); };
    const addMaterial = (m, where) => {
      if (!m) return;
      for (const key of Object.keys(m)) { const v = m[key]; if (v && v.isTexture) addTexture(v, where); }
      if (m.uniforms) for (const u of Object.values(m.uniforms)) { const v = u && u.value; if (v && v.isTexture) addTexture(v, where); }
    };
    const walk = (root, where) => root.traverse((o) => {
      if (o.geometry && !geometries.has(o.geometry)) geometries.set(o.geometry, where === 'models' ? 'glTF model templates' : where === 'sky' ? 'sky' : o.isInstancedMesh ? 'instanced' : 'scene');
      const mats = Array.isArray(o.material) ? o.material : [o.material];
      for (const m of mats) addMaterial(m, where);
    });
    walk(ctx.scene, 'scene');
    if (ctx.bgScene) walk(ctx.bgScene, 'sky');
    if (vx.models) for (const group of vx.models.modelTemplates.loaded.values()) walk(group, 'models');
    const scale = vx.renderer.pictureScale || 1;
    const typeBytes = { 1009: 1, 1010: 1, 1011: 2, 1012: 2, 1013: 4, 1014: 4, 1015: 4, 1016: 2 };
    const channels = { 1021: 1, 1022: 4, 1023: 4, 1024: 1, 1025: 1, 1026: 1, 1027: 2, 1028: 1, 1030: 2 };
    const mipmapFilters = [1004, 1005, 1007, 1008];
    const texBy = new Map();
    for (const [t, kind] of textures) {
      const image = t.image;
      let w = 0, h = 0, faces = 1, picture = 0;
      if (Array.isArray(image)) { faces = image.length || 6; w = (image[0] && image[0].width) || 0; h = (image[0] && image[0].height) || 0; }
      else if (image) { w = image.width || image.naturalWidth || 0; h = image.height || image.naturalHeight || 0; }
      if (t.isRenderTargetTexture && t.isCubeTexture) faces = 6;
      if (!t.isRenderTargetTexture && !Array.isArray(image)) picture = image && image.data ? image.data.byteLength || 0 : w * h * 4;
      // a planet's bitmap is closed once uploaded: its size is the picture's, scaled as the renderer asked
      if (t.userData && t.userData.released) { w = 1536 * scale; h = 768 * scale; picture = 0; }
      const mip = t.generateMipmaps !== false && mipmapFilters.includes(t.minFilter) && !t.isRenderTargetTexture ? 4 / 3 : 1;
      const texel = (channels[t.format] || 4) * (typeBytes[t.type] || 1);
      const upload = uploaded(t) ? Math.round(w * h * faces * texel * mip) : 0;
      const row = texBy.get(kind) || { kind, count: 0, picture: 0, upload: 0, sizes: [] };
      row.count++; row.picture += picture; row.upload += upload;
      const size = w + 'x' + h + (faces > 1 ? 'x' + faces : '') + (mip > 1 ? '+mip' : '');
      if (!row.sizes.includes(size) && row.sizes.length < 4) row.sizes.push(size);
      texBy.set(kind, row);
    }
    const geoBy = new Map();
    for (const [g, kind] of geometries) {
      let source = 0, upload = 0;
      const attrs = Object.values(g.attributes || {});
      if (g.index) attrs.push(g.index);
      const seen = new Set();
      for (const a of attrs) {
        const data = a.isInterleavedBufferAttribute ? a.data : a;
        if (seen.has(data)) continue;
        seen.add(data);
        const bytes = data.array ? data.array.byteLength : 0;
        source += bytes;
        upload += data.count * (data.itemSize || data.stride || 1) * (data.array ? data.array.BYTES_PER_ELEMENT : 4);
      }
      const row = geoBy.get(kind) || { kind, count: 0, source: 0, upload: 0 };
      row.count++; row.source += source; row.upload += upload;
      geoBy.set(kind, row);
    }
    const canvas = renderer.domElement;
    const gl = renderer.getContext();
    const attrs = gl.getContextAttributes() || {};
    const samples = attrs.antialias ? 4 : 1;
    // colour and depth-stencil, multisampled when edges are smoothed, and the resolved colour
    const drawingBuffer = canvas.width * canvas.height * (4 * 2 * samples + (samples > 1 ? 4 : 0));
    const memoryInfo = performance.memory;
    const info = renderer.info;
    return { textures: [...texBy.values()], geometry: [...geoBy.values()], drawingBuffer,
      jsHeap: memoryInfo ? memoryInfo.usedJSHeapSize : null, renderer: [info.memory.geometries, info.memory.textures, info.programs.length] };
  })()`);
}

/** The breakdown of one stage: the page's holdings, then the web process's mappings. */
async function printBreakdown(tab: Tab | null): Promise<void> {
  const pad = ''.padEnd(26);
  const mib = (bytes: number) => `${(bytes / 1048576).toFixed(1)} MB`;
  if (tab) {
    const h = await pageHoldings(tab);
    const tex = h.textures
      .sort((a, b) => b.upload + b.picture - (a.upload + a.picture))
      .map((r) => `${r.kind} ${r.count} (${r.sizes.join(', ')}): picture ${mib(r.picture)}, upload ${mib(r.upload)}`);
    console.log(`${pad} textures: ${tex.join(' | ') || 'none'}`);
    const geo = h.geometry.sort((a, b) => b.upload - a.upload).map((r) => `${r.kind} ${r.count}: source arrays ${mib(r.source)}, upload ${mib(r.upload)}`);
    console.log(`${pad} geometry: ${geo.join(' | ') || 'none'}`);
    const totalPicture = h.textures.reduce((a, r) => a + r.picture, 0);
    const totalUpload = h.textures.reduce((a, r) => a + r.upload, 0) + h.geometry.reduce((a, r) => a + r.upload, 0);
    const totalSource = h.geometry.reduce((a, r) => a + r.source, 0);
    console.log(
      `${pad} page: pictures ${mib(totalPicture)} + geometry arrays ${mib(totalSource)} held; renderer uploads ${mib(totalUpload)} + drawing buffer ${mib(h.drawingBuffer)}; JavaScript heap ${h.jsHeap === null ? 'not given by this engine' : mib(h.jsHeap)}; renderer holds ${h.renderer.join(' / ')} (geometries / textures / programs)`,
    );
  }
  const m = webMappings();
  const part = (label: string, s: { pss: number; own: number }) => `${label} ${mb(s.pss)} (private ${mb(s.own)})`;
  console.log(`${pad} web process: ${part('anonymous', m.anonymous)}, ${part('malloc heap', m.heap)}, ${part('libraries', m.libraries)}, ${part('other files', m.files)}`);
}

const quantile = (list: number[], q: number) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(q * list.length))];
const mb = (kb: number) => `${(kb / 1024).toFixed(0)} MB`;

function report(label: string, loop: Loop, withMemory = true): void {
  const gaps = loop.gaps;
  const fps = gaps.length / (gaps.reduce((a, b) => a + b, 0) / 1000);
  const q = loop.quality;
  console.log(
    `${label.padEnd(26)} ${fps.toFixed(1).padStart(5)} frames/s | main thread ${loop.mainMs.toFixed(1)} ms a frame (${((100 * loop.mainMs) / quantile(gaps, 0.5)).toFixed(0)} % of the median gap; drawing ${loop.drawMs.toFixed(1)} ms) | gap median ${quantile(gaps, 0.5).toFixed(1)} ms  p95 ${quantile(gaps, 0.95).toFixed(1)} ms  max ${Math.max(...gaps).toFixed(1)} ms | quality ${q.setting} at ${q.scale} (pixel ratio ${q.pixelRatio.toFixed(2)}, buffer ${loop.buffer.join(' x ')}) | ${loop.calls.toFixed(0)} draw calls, ${(loop.triangles / 1000).toFixed(0)} k triangles a frame`,
  );
  if (!withMemory) return;
  printMemory();
}

/** The memory line (and with BENCH_MEMORY_DETAIL=1 the web process by mapping). */
function printMemory(): void {
  const m = memory();
  const others = Object.entries(m.others)
    .map(([name, kb]) => `${name} ${mb(kb)}`)
    .join(', ');
  console.log(
    `${''.padEnd(26)} memory (PSS): host ${mb(m.host)} + web process ${mb(m.web)} + network process ${mb(m.network)} = ${mb(m.host + m.web + m.network)}, private ${mb(m.private)}${others ? ` | also running: ${others}` : ''}`,
  );
  if (MEMORY_DETAIL) console.log(`${''.padEnd(26)} web process by mapping: ${webBreakdown()}`);
}

/** What the renderer holds: geometries, textures, programs. */
function rendererCounts(tab: Tab): Promise<number[]> {
  return debug<number[]>(tab, '(() => { const i = vx.system.RenderContext.renderer.info; return [i.memory.geometries, i.memory.textures, i.programs.length]; })()');
}

async function settle(tab: Tab): Promise<void> {
  await new Promise((done) => setTimeout(done, SETTLE_SECONDS * 1000));
  await tab.evaluate('true');
}

const dataDir = mkdtempSync(join(tmpdir(), 'vexmoor-play-bench-'));
const server = await startBenchService(dataDir);
const engine = await hostEngine();
try {
  const env: JourneyEnv = { engine, service: { url: server.url } as ServiceHandle, appUrl: engine.appUrl(server.url) + (process.env.BENCH_PAGE_PARAMS ? `&${process.env.BENCH_PAGE_PARAMS}` : ''), signIn: 'screens' };
  const tab = await engine.newTab({ width: 1280, height: 800 });
  console.log(`load average at start: ${readFileSync('/proc/loadavg', 'utf8').trim()}`);
  await openApp(tab, env);
  await new Promise((done) => setTimeout(done, 3000));
  console.log('sign-in screen');
  printMemory();
  await printBreakdown(null);
  const t0 = Date.now();
  const creds = await registerAndFound(tab, env);
  await waitForDebug(tab, SYSTEM_READY, 300_000);
  console.log(`registration to a drawn star system: ${((Date.now() - t0) / 1000).toFixed(1)} s`);
  const facts = await debug<{ name: string; software: boolean; edgeSmoothing: boolean }>(tab, 'vx.renderer');
  console.log(`WebGL renderer: ${facts.name || '(unnamed)'}${facts.software ? ' (software)' : ''}, edge smoothing ${facts.edgeSmoothing ? 'on' : 'off'}`);
  if (QUALITY) await debug(tab, `vx.quality.setQualitySetting(${JSON.stringify(QUALITY)})`);

  if (process.env.BENCH_EVAL) console.log(JSON.stringify(await debug(tab, process.env.BENCH_EVAL)));
  await settle(tab);
  report('star system', await recordLoop(tab, SECONDS));
  await printBreakdown(tab);
  const firstCounts = await rendererCounts(tab);
  console.log(`${''.padEnd(26)} renderer holds ${firstCounts.join(' / ')} (geometries / textures / programs)`);
  if (SHOTS) writeFileSync(join(SHOTS, 'play-system.png'), await tab.screenshot());
  if (LAYERS) {
    await debug(tab, `vx.quality.setQualitySetting(${JSON.stringify(LAYERS_QUALITY)})`);
    console.log(`each part of the frame left out in turn, quality pinned to ${LAYERS_QUALITY}:`);
    await runProbes(tab, LAYER_PROBES, LAYER_LABELS);
    await debug(tab, `vx.quality.setQualitySetting(${JSON.stringify(QUALITY || 'auto')})`);
  }

  if (process.env.BENCH_SURFACE !== '0') {
    // The crowded surface, built through the service before the player flies there.
    const login = await rest<{ accessToken: string }>(server.url, null, 'POST', '/auth/login', { email: creds.email, password: creds.password });
    server.promoteAdmin(creds.username);
    await rest(server.url, login.accessToken, 'POST', '/admin/reset-player', { username: creds.username, resetCreditsTo: 1_000_000 });
    const planetId = await debug<string>(tab, 'vx.system.SystemObjects.planetObjects[0].planet.id');
    await buildCrowdedSurface(server.url, login.accessToken, planetId);
    await debug(tab, 'vx.system.CameraTween.lerpFactor = 0.5');
    const point = await debug<{ x: number; y: number }>(tab, 'vx.system.planetScreenPoint(0)');
    await pointerClick(tab, point.x, point.y);
    await waitForDebug(tab, `vx.system.CameraTween.lerpToPos === null && vx.SurfaceState.facilityMarkers.size >= ${BUILDINGS} && vx.SurfaceState.drones.length > 0`, 300_000);
    const counts = await debug<number[]>(tab, '[vx.SurfaceState.facilityMarkers.size, vx.SurfaceState.routeLines.size, vx.SurfaceState.drones.length]');
    await settle(tab);
    report(`surface (${counts[0]} buildings, ${counts[1]} routes, ${counts[2]} drones)`.slice(0, 26), await recordLoop(tab, SECONDS));
    await printBreakdown(tab);
    console.log(`surface: ${counts[0]} buildings (the warehouse included), ${counts[1]} routes, ${counts[2]} drones`);
    if (SHOTS) writeFileSync(join(SHOTS, 'play-surface.png'), await tab.screenshot());
    if (process.env.BENCH_SURFACE_EVAL) console.log(JSON.stringify(await debug(tab, process.env.BENCH_SURFACE_EVAL)));
    if (process.env.BENCH_SURFACE_DRAWS === '1') {
      const timed = await debug<{ frames: number; calls: string[]; draws: string[] }>(tab, TIME_DRAWS);
      console.log(`WebGL calls over ${timed.frames} frames, the costliest: ${timed.calls.join(' | ')}`);
      console.log(`each draw a frame:\n${timed.draws.map((d) => `  ${d}`).join('\n')}`);
    }
    if (SURFACE_LAYERS) {
      console.log('each part of the surface frame left out in turn:');
      await runProbes(tab, SURFACE_PROBES, SURFACE_LAYER_LABELS);
    }

    // Back to the star system, then ten planets' surfaces (an interior on the first) and back:
    // the memory and the renderer's holdings after them against the first star-system figures.
    const inSystem = 'vx.SurfaceState.buildMode === false && vx.system.CameraTween.lerpToPos === null';
    await debug(tab, 'vx.surfaceEntry.leaveSurface()');
    await waitForDebug(tab, inSystem, 120_000);
    await settle(tab);
    console.log(`star system after the crowded surface: renderer holds ${(await rendererCounts(tab)).join(' / ')} (geometries / textures / programs)`);
    printMemory();
    const planets = await debug<number>(tab, 'vx.system.SystemObjects.planetObjects.length');
    // the web process's own memory (anonymous and malloc heap, private) back in the star system after each visit:
    // what a first visit costs once against what each visit adds
    const ownMemory = () => {
      const m = webMappings();
      return m.anonymous.own + m.heap.own;
    };
    const afterVisit = [ownMemory()];
    for (let visit = 0; visit < VISITS; visit++) {
      const index = visit % planets;
      await debug(tab, `vx.surfaceEntry.enter(${index})`);
      await waitForDebug(tab, `vx.SurfaceState.buildMode && vx.system.CameraTween.lerpToPos === null && vx.SurfaceState.activePlanetId === vx.system.SystemObjects.planetObjects[${index}].planet.id`, 120_000);
      await new Promise((done) => setTimeout(done, 1500));
      if (visit === 0) {
        const id = await debug<string | null>(tab, '[...vx.SurfaceState.facilityMarkers.keys()].find((k) => vx.SurfaceState.facilityMarkers.get(k).userData.facilityType === "mining_building") ?? null');
        if (id !== null) {
          await debug(tab, `vx.interior.enterInterior(${JSON.stringify(id)})`);
          await waitForDebug(tab, 'vx.InteriorState.active && vx.system.CameraTween.lerpToPos === null', 120_000);
          await new Promise((done) => setTimeout(done, 1500));
          await debug(tab, 'vx.interior.exitInterior()');
          await waitForDebug(tab, '!vx.InteriorState.active && vx.system.CameraTween.lerpToPos === null', 120_000);
        }
      }
      await debug(tab, 'vx.surfaceEntry.leaveSurface()');
      await waitForDebug(tab, inSystem, 120_000);
      await new Promise((done) => setTimeout(done, 1500));
      afterVisit.push(ownMemory());
    }
    console.log(`web process anonymous + heap (private) before and after each visit: ${afterVisit.map((kb) => (kb / 1024).toFixed(0)).join(', ')} MB`);
    await settle(tab);
    console.log(`star system after ${VISITS} surface visits and an interior: renderer holds ${(await rendererCounts(tab)).join(' / ')} (first star system: ${firstCounts.join(' / ')})`);
    printMemory();
    await printBreakdown(tab);
  }
  console.log(`load average at end: ${readFileSync('/proc/loadavg', 'utf8').trim()}`);
} finally {
  await engine.close();
  await server.close();
  rmSync(dataDir, { recursive: true, force: true });
}
