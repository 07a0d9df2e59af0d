// Planet-surface benchmark, run by hand (not part of the test command):
//   cd e2e && VEXMOOR_CLIENT_DIR=/tmp/some-client npx tsx bench/surface.bench.ts
// Chromium (SwiftShader) at 1280 x 800 through the real client against the local service. The
// player enters a planet with a real click; the surface is then given 30 mining buildings, a
// warehouse and 30 routes with their drones (more than the service lets one company build on a
// planet, so they are put into the surface record and drawn by the real rebuild). Prints the
// main-thread time of one whole frame (median, 95th percentile) with and without the mining
// building tool (ghost on), the surface's own share of a frame (drones, badges, lamps, ghost),
// and the time of one rebuild with that many objects once the extractor and the planet's
// brightness are cached, and of one reloadSurface of the service's real surface.
import { debug, launchBrowser, newPage, registerAndFound, startService, waitForDebug } from '../harness';

const FRAMES = Number(process.env.BENCH_FRAMES || 120);
const BUILDINGS = 30;

const service = await startService();
const browser = await launchBrowser({ mode: 'benchmark' });
const fmt = (v: number) => v.toFixed(2).padStart(8);
try {
  const page = await newPage(browser, { width: 1280, height: 800 });
  await registerAndFound(page, service.url);
  await waitForDebug(page, 'vx.system.texturesReady() && vx.system.RenderContext.renderer.info.render.frame > 20', 300_000);
  const point = await debug<{ x: number; y: number }>(page, 'vx.system.planetScreenPoint(0)');
  await page.mouse.click(point.x, point.y);
  await debug(page, 'vx.system.CameraTween.lerpFactor = 0.5');
  await waitForDebug(page, 'vx.system.CameraTween.lerpToPos === null && vx.SurfaceState.hotspotStates.length > 0', 300_000);
  await debug(page, 'Promise.all([vx.models.ensureSurfaceModelTemplate("extractor"), vx.models.ensureSurfaceModelTemplate("drone")])');

  // The planet's own surface, reloaded from the service (template and brightness cached).
  const reload = await debug<number[]>(
    page,
    `(async () => {
      const out = [];
      for (let i = 0; i < 10; i++) {
        const t0 = performance.now();
        await vx.surface.reloadSurface(vx.SurfaceState.selectedPlanet);
        await new Promise((r) => setTimeout(r, 0));
        out.push(performance.now() - t0);
      }
      return out;
    })()`,
  );

  // 30 mining buildings spread over the sphere, a warehouse, and a ring of 30 routes.
  const rebuild = await debug<number[]>(
    page,
    `(async () => {
      const s = vx.SurfaceState;
      const facilities = [];
      for (let i = 0; i < ${BUILDINGS}; i++) {
        const f = (i + 0.5) / ${BUILDINGS};
        facilities.push({ id: 'bench-' + i, facilityType: 'mining_building', phi: Math.acos(1 - 2 * f), theta: (2.39996 * i) % (2 * Math.PI), level: 1 });
      }
      facilities.push({ id: 'bench-w', facilityType: 'warehouse', phi: 1.3, theta: 0.4, level: 1 });
      s.facilities = facilities;
      s.routes = facilities.slice(0, ${BUILDINGS}).map((f, i) => ({ id: 'bench-r' + i, fromFacilityId: f.id, toFacilityId: i % 3 === 0 ? 'bench-w' : facilities[(i + 1) % ${BUILDINGS}].id }));
      const po = vx.SystemObjects.planetObjects.find((p) => p.planet.id === s.activePlanetId);
      const out = [];
      for (let i = 0; i < 10; i++) {
        const t0 = performance.now();
        await vx.surface.rebuildSurfaceMarkers(po);
        out.push(performance.now() - t0);
      }
      return out;
    })()`,
  );
  const counts = await debug<number[]>(page, (vx) => [vx.SurfaceState.facilityMarkers.size, vx.SurfaceState.routeLines.size, vx.SurfaceState.drones.length]);

  const measure = (tool: string | null) =>
    debug<{ frame: number[]; hooks: number[] }>(
      page,
      `(() => {
        const sys = vx.system;
        const rc = sys.RenderContext;
        vx.HudState.paletteTool = ${JSON.stringify(tool)};
        vx.pointerNDC.set(0.05, 0.05);
        const stop = () => { if (rc.animId !== null) cancelAnimationFrame(rc.animId); rc.animId = null; };
        const q = (list, p) => { const s = [...list].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
        stop();
        for (let i = 0; i < 10; i++) { sys.renderFrame(); stop(); }
        const frame = [];
        for (let i = 0; i < ${FRAMES}; i++) { const t0 = performance.now(); sys.renderFrame(); frame.push(performance.now() - t0); stop(); }
        const hooks = [];
        const start = performance.now() / 1000;
        for (let i = 0; i < ${FRAMES}; i++) { const t0 = performance.now(); vx.surface.frameHooks(performance.now() / 1000 - start + i * 0.016); hooks.push(performance.now() - t0); }
        sys.renderFrame();
        return { frame: [q(frame, 0.5), q(frame, 0.95)], hooks: [q(hooks, 0.5), q(hooks, 0.95)] };
      })()`,
    );
  const plain = await measure(null);
  const placing = await measure('mining_building');
  const median = (l: number[]) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)];

  console.log(`surface: ${counts[0]} markers, ${counts[1]} route lines, ${counts[2]} drones`);
  console.log(`frame, no tool                  cpu median ${fmt(plain.frame[0])} ms  p95 ${fmt(plain.frame[1])} ms | surface share median ${fmt(plain.hooks[0])} ms  p95 ${fmt(plain.hooks[1])} ms`);
  console.log(`frame, mining tool (ghost)      cpu median ${fmt(placing.frame[0])} ms  p95 ${fmt(placing.frame[1])} ms | surface share median ${fmt(placing.hooks[0])} ms  p95 ${fmt(placing.hooks[1])} ms`);
  console.log(`rebuild with ${BUILDINGS} buildings, ${BUILDINGS} routes  median ${fmt(median(rebuild))} ms  runs ${rebuild.map((v) => v.toFixed(1)).join(', ')}`);
  console.log(`reloadSurface of the real surface median ${fmt(median(reload))} ms  runs ${reload.map((v) => v.toFixed(1)).join(', ')}`);
  await page.context().close();
} finally {
  await browser.close();
  await service.stop();
}
