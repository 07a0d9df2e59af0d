// Star-system view benchmark, run by hand (not part of the test command):
//   cd e2e && VEXMOOR_CLIENT_DIR=/tmp/system-client npx tsx bench/system.bench.ts
// Chromium (SwiftShader) at 1280 x 800 through the real client against the local service.
// Prints the time of one frame (median, 95th percentile) in the system view and in build mode:
// in the running loop as the browser paces it (the main thread's CPU time and the wall time,
// from Chromium's trace), then frames run back to back, with and without waiting for the GPU, the draw calls per frame, the time to build the
// scene (sky included), and the frame cost of the sky for comparison.
import { debug, launchBrowser, newPage, registerAndFound, startService, waitForDebug, type Browser, type Page } from '../harness';
import { type CpuProfile, topSelfTime } from './profile';

const FRAMES = Number(process.env.BENCH_FRAMES || 120);
/** How long the running loop is traced. */
const LOOP_MS = Number(process.env.BENCH_LOOP_MS || 20_000);

interface FrameFigures {
  cpuMedian: number;
  cpuP95: number;
  syncedMedian: number;
  syncedP95: number;
  calls: number;
  triangles: number;
}

/** Runs frames by hand: the main-thread time of `renderFrame`, then the same with a GPU round trip. */
function measureFrames(page: Page, frames: number): Promise<FrameFigures> {
  return debug<FrameFigures>(
    page,
    `(() => {
      const sys = vx.system;
      const rc = sys.RenderContext;
      const gl = rc.renderer.getContext();
      const pixel = new Uint8Array(4);
      const stop = () => { if (rc.animId !== null) cancelAnimationFrame(rc.animId); rc.animId = null; };
      const quantile = (list, q) => { const s = [...list].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(q * s.length))]; };
      stop();
      for (let i = 0; i < 10; i++) { sys.renderFrame(); stop(); }
      const cpu = [];
      for (let i = 0; i < ${frames}; i++) {
        const t0 = performance.now();
        sys.renderFrame();
        cpu.push(performance.now() - t0);
        stop();
      }
      const synced = [];
      for (let i = 0; i < ${frames}; i++) {
        const t0 = performance.now();
        sys.renderFrame();
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
        synced.push(performance.now() - t0);
        stop();
      }
      const info = rc.renderer.info;
      info.autoReset = false;
      info.reset();
      sys.renderFrame();
      stop();
      const calls = info.render.calls;
      const triangles = info.render.triangles;
      info.autoReset = true;
      sys.renderFrame();
      return {
        cpuMedian: quantile(cpu, 0.5), cpuP95: quantile(cpu, 0.95),
        syncedMedian: quantile(synced, 0.5), syncedP95: quantile(synced, 0.95),
        calls, triangles,
      };
    })()`,
  );
}

/** Time of the synchronous scene build (renderer, sky, star, orbits, planets), and of its first frame. */
function measureBuild(page: Page, runs: number): Promise<{ build: number[]; firstFrame: number[] }> {
  return debug(
    page,
    `(async () => {
      const sys = vx.system;
      const build = [];
      const firstFrame = [];
      for (let i = 0; i < ${runs}; i++) {
        const t0 = performance.now();
        sys.showStarSystem();
        const t1 = performance.now();
        build.push(t1 - t0);
        const rc = sys.RenderContext;
        // The loop starts once the programs are compiled; the first frame counts from the build's end.
        while (rc.animId === null) await new Promise((r) => setTimeout(r, 5));
        cancelAnimationFrame(rc.animId);
        rc.animId = null;
        sys.renderFrame();
        rc.renderer.getContext().readPixels(0, 0, 1, 1, 0x1908, 0x1401, new Uint8Array(4));
        firstFrame.push(performance.now() - t1);
        await new Promise((r) => setTimeout(r, 300));
      }
      return { build, firstFrame };
    })()`,
  );
}

/**
 * The frames of the running loop, as the browser paces them, for `ms` milliseconds: each
 * animation-frame task's wall time and the main thread's CPU time in it, from Chromium's trace
 * (`FireAnimationFrame`, its `dur` and `tdur`). Unlike `measureFrames`, frames never pile up
 * behind a slow GPU here. The two differ when the thread is made to wait: SwiftShader draws on
 * the same cores as the page, and a frame that it interrupts takes longer without costing more.
 */
async function measureLoop(browser: Browser, page: Page, ms: number): Promise<{ wall: number[]; cpu: number[] }> {
  await browser.startTracing(page, { categories: ['devtools.timeline'] });
  await new Promise((done) => setTimeout(done, ms));
  const trace = JSON.parse((await browser.stopTracing()).toString()) as { traceEvents: { name: string; ph: string; dur?: number; tdur?: number }[] };
  const frames = trace.traceEvents.filter((e) => e.name === 'FireAnimationFrame' && e.ph === 'X' && e.dur !== undefined && e.tdur !== undefined);
  return { wall: frames.map((e) => e.dur! / 1000), cpu: frames.map((e) => e.tdur! / 1000) };
}

const fmt = (v: number) => v.toFixed(2).padStart(8);
const quantile = (list: number[], q: number) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(q * list.length))];
const median = (list: number[]) => quantile(list, 0.5);

function report(label: string, f: FrameFigures): void {
  console.log(
    `${label.padEnd(34)} cpu median ${fmt(f.cpuMedian)} ms  p95 ${fmt(f.cpuP95)} ms | with GPU wait median ${fmt(f.syncedMedian)} ms  p95 ${fmt(f.syncedP95)} ms | ${f.calls} draw calls, ${f.triangles} triangles`,
  );
}

const service = await startService();
const browser = await launchBrowser({ mode: 'benchmark' });
try {
  const page = await newPage(browser, { width: 1280, height: 800 });
  await registerAndFound(page, service.url);
  const ready = (vx: any) =>
    vx.system?.RenderContext.animId !== null &&
    vx.system.SystemObjects.galacticMarketObject !== null &&
    vx.system.texturesReady() &&
    vx.system.RenderContext.renderer.info.render.frame > 20;
  await waitForDebug(page, ready, 300_000);

  // The star casts shadows only while a shadow receiver (the interior floor) is shown, so
  // neither the system view nor build mode pays for shadows.
  const loop = await measureLoop(browser, page, LOOP_MS);
  console.log(
    `${'system view, running loop'.padEnd(34)} thread cpu median ${fmt(median(loop.cpu))} ms  p95 ${fmt(quantile(loop.cpu, 0.95))} ms | wall median ${fmt(median(loop.wall))} ms  p95 ${fmt(quantile(loop.wall, 0.95))} ms | ${loop.cpu.length} frames`,
  );
  report('system view', await measureFrames(page, FRAMES));
  await debug(page, 'vx.system.RenderContext.bgScene.visible = false');
  report('system view, sky hidden', await measureFrames(page, FRAMES));
  await debug(page, 'vx.system.RenderContext.bgScene.visible = true');

  // Build mode through the real click path.
  const point = await debug<{ x: number; y: number }>(page, 'vx.system.planetScreenPoint(0)');
  await page.mouse.click(point.x, point.y);
  await debug(page, 'vx.system.CameraTween.lerpFactor = 0.5');
  await waitForDebug(page, 'vx.system.CameraTween.lerpToPos === null', 300_000);
  report('build mode', await measureFrames(page, FRAMES));

  const builds = await measureBuild(page, 5);
  console.log(
    `scene build (sky included)         median ${fmt(median(builds.build))} ms  runs ${builds.build.map((v) => v.toFixed(0)).join(', ')}`,
  );
  console.log(
    `first frame after a build          median ${fmt(median(builds.firstFrame))} ms  runs ${builds.firstFrame.map((v) => v.toFixed(0)).join(', ')}`,
  );
  const sky = await debug<number[]>(
    page,
    `(() => {
      const out = [];
      for (let i = 0; i < 5; i++) {
        const t0 = performance.now();
        vx.system.paintSky(vx.SessionState.currentSystem);
        out.push(performance.now() - t0);
      }
      return out;
    })()`,
  );
  console.log(`sky alone (paint + points)         median ${fmt(median(sky))} ms  runs ${sky.map((v) => v.toFixed(0)).join(', ')}`);

  // Where one build spends its main-thread time: the CPU profiler's self time per function.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('Profiler.start');
  await debug(page, 'vx.system.showStarSystem()');
  const { profile } = (await cdp.send('Profiler.stop')) as { profile: CpuProfile };
  const top = topSelfTime(profile, 12);
  console.log('one build, main-thread self time by function:');
  for (const [name, ms] of top) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${name}`);
} finally {
  await browser.close();
  await service.stop();
}
