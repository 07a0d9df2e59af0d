// Play benchmark in the real desktop host, run by hand through host/bench/play.sh (not part of
// the test command). The host carrying the test build is driven through WebKitGTK's WebDriver
// (the browser tests' host engine, on its own Xvfb screen at 1280 x 800) against a local game
// service started in this process. A new player registers through the real screens; then, for
// the star system and for a planet's surface carrying 30 mining buildings and 30 routes (placed
// through the service's REST API), it prints the frames per second and the frame gaps of the
// running loop, the drawing quality the adaptive rule chose, the draw calls of a frame, and the
// memory (proportional set size) of the host and of its web processes.
//
// Env: BENCH_SECONDS (length of each measurement, default 15), BENCH_SETTLE_SECONDS (time the
// adaptive rule gets before, default 8), BENCH_QUALITY (auto, high, medium, low: pins the quality
// first, default none: the player's default), BENCH_SCREENSHOTS=DIR (a screenshot of each scene),
// BENCH_LAYERS=1 or a list of the probes' labels (after the star system's figures, the same measurement with one part of the
// frame left out at a time, at the quality pinned by BENCH_LAYERS_QUALITY, default low: what each
// part costs the software renderer), BENCH_SURFACE=0 (the star system only), BENCH_PAGE_PARAMS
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
const BUILDINGS = 30;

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
  {
    label: 'HUD hidden',
    apply: `window.__benchHidden = [...document.body.children].filter((el) => !el.contains(vx.system.RenderContext.renderer.domElement));
      for (const el of window.__benchHidden) el.style.visibility = 'hidden'`,
    undo: `for (const el of window.__benchHidden) el.style.visibility = ''`,
  },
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

/**
 * Where the web process's memory is (those below this one): its proportional set size by mapping, the files (libraries,
 * fonts, caches) by name and the anonymous memory as one line, largest first.
 */
function webBreakdown(top = 12): string {
  const byName = new Map<string, number>();
  for (const [pid, name] of processesBelow()) {
    if (!name.startsWith('WebKitWebProces')) continue;
    let smaps: string;
    try {
      smaps = readFileSync(`/proc/${pid}/smaps`, 'utf8');
    } catch {
      continue;
    }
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
  const firstCounts = await rendererCounts(tab);
  console.log(`${''.padEnd(26)} renderer holds ${firstCounts.join(' / ')} (geometries / textures / programs)`);
  if (SHOTS) writeFileSync(join(SHOTS, 'play-system.png'), await tab.screenshot());
  if (LAYERS) {
    await debug(tab, `vx.quality.setQualitySetting(${JSON.stringify(LAYERS_QUALITY)})`);
    console.log(`each part of the frame left out in turn, quality pinned to ${LAYERS_QUALITY}:`);
    for (const probe of LAYER_PROBES) {
      if (LAYER_LABELS && !LAYER_LABELS.includes(probe.label)) continue;
      if (probe.apply) await debug(tab, `(() => { ${probe.apply}; return true })()`);
      await new Promise((done) => setTimeout(done, 2000));
      report(`  ${probe.label}`, await recordLoop(tab, Math.min(SECONDS, 6)), false);
      if (probe.undo) await debug(tab, `(() => { ${probe.undo}; return true })()`);
    }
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
    console.log(`surface: ${counts[0]} buildings (the warehouse included), ${counts[1]} routes, ${counts[2]} drones`);
    if (SHOTS) writeFileSync(join(SHOTS, 'play-surface.png'), await tab.screenshot());

    // Back to the star system, then ten planets' surfaces (an interior on the first) and back:
    // the memory and the renderer's holdings after them against the first star-system figures.
    const inSystem = 'vx.SurfaceState.buildMode === false && vx.system.CameraTween.lerpToPos === null';
    await debug(tab, 'vx.surfaceEntry.leaveSurface()');
    await waitForDebug(tab, inSystem, 120_000);
    await settle(tab);
    console.log(`star system after the crowded surface: renderer holds ${(await rendererCounts(tab)).join(' / ')} (geometries / textures / programs)`);
    printMemory();
    const planets = await debug<number>(tab, 'vx.system.SystemObjects.planetObjects.length');
    for (let visit = 0; visit < 10; visit++) {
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
    }
    await settle(tab);
    console.log(`star system after ten surface visits and an interior: renderer holds ${(await rendererCounts(tab)).join(' / ')} (first star system: ${firstCounts.join(' / ')})`);
    printMemory();
  }
  console.log(`load average at end: ${readFileSync('/proc/loadavg', 'utf8').trim()}`);
} finally {
  await engine.close();
  await server.close();
  rmSync(dataDir, { recursive: true, force: true });
}
