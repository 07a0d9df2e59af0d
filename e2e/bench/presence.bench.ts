// Whereabouts latency, run by hand (not part of the test command):
//   cd e2e && npx tsx bench/presence.bench.ts [runs]     (after npm run build:client:test)
// Two players of one empire in Chromium against the local service. The member enters a planet's
// surface with a click, again and again; each run measures, on the machine's clock, the time from
// the moment the member's page is on the surface to the moment the owner's empire panel reads
// "Sur <planet>". The goal is under one second.
import { debug, launchBrowser, newPage, registerAndFound, serviceApi, startService, waitForDebug, type Page } from '../harness';

const RUNS = Number(process.argv[2] || 5);
const fmt = (v: number) => v.toFixed(0).padStart(6);
const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const tokenOf = (page: Page) => page.evaluate(() => localStorage.getItem('vx_token') as string);

const service = await startService();
const { api } = serviceApi({ service });
const browser = await launchBrowser({ mode: 'benchmark' });
try {
  const owner = await newPage(browser, { width: 1280, height: 800 });
  const member = await newPage(browser, { width: 800, height: 500 });
  for (const p of [owner, member]) p.setDefaultTimeout(180_000);
  await registerAndFound(owner, service.url);
  await registerAndFound(member, service.url);
  const { token } = await api('POST', '/coop/invite', await tokenOf(owner));
  await api('POST', `/coop/join/${encodeURIComponent(token)}`, await tokenOf(member));
  await waitForDebug(member, 'vx.realtime.connected()', 60_000);
  await owner.click('.hud-dock .dock-btn[data-action="empire"]');
  await owner.waitForSelector('#hud-fp-empire.open');
  await waitForDebug(member, 'vx.SystemObjects.planetObjects.length > 0 && vx.system.texturesReady() && vx.CameraTween.lerpToPos === null', 180_000);

  const latencies: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    // a planet of the member's view that nothing covers
    const target = await debug<{ x: number; y: number; name: string }>(member, (vx) => {
      const canvas = vx.RenderContext.renderer.domElement;
      const open = vx.SystemObjects.planetObjects.filter((_: unknown, i: number) => {
        const at = vx.system.planetScreenPoint(i);
        return at && document.elementFromPoint(at.x, at.y) === canvas;
      });
      if (open.length === 0) throw new Error('no planet in the open');
      const po = open[Math.floor(Math.random() * open.length)];
      return { ...vx.system.planetScreenPoint(vx.SystemObjects.planetObjects.indexOf(po)), name: po.planet.name };
    });
    // stamps: the owner's panel naming the planet, the member's page entering its surface
    await owner.evaluate((name) => {
      const w = window as unknown as { __shown: number };
      w.__shown = 0;
      const list = document.getElementById('empire-member-list')!;
      const seen = () => {
        if (!w.__shown && list.textContent?.includes(`Sur ${name}`)) w.__shown = Date.now();
      };
      new MutationObserver(seen).observe(list, { childList: true, subtree: true, characterData: true });
    }, target.name);
    await member.evaluate(() => {
      const w = window as unknown as { __entered: number; vxDebug: any };
      w.__entered = 0;
      const watch = () => {
        if (w.vxDebug.SurfaceState.buildMode) w.__entered = Date.now();
        else requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
    });
    await member.mouse.click(target.x, target.y);
    await member.waitForFunction(() => (window as unknown as { __entered: number }).__entered > 0);
    await owner.waitForFunction(() => (window as unknown as { __shown: number }).__shown > 0, undefined, { timeout: 60_000 });
    const entered = await member.evaluate(() => (window as unknown as { __entered: number }).__entered);
    const shown = await owner.evaluate(() => (window as unknown as { __shown: number }).__shown);
    latencies.push(shown - entered);
    console.log(`run ${run + 1}: surface of ${target.name} entered → owner's panel ${fmt(shown - entered)} ms`);
    // back to the star system for the next run
    await member.click('#hud-exit-surface');
    await waitForDebug(member, '!vx.SurfaceState.buildMode && vx.CameraTween.lerpToPos === null', 180_000);
    await owner.waitForFunction(() => !document.getElementById('empire-member-list')?.textContent?.includes('Sur '), undefined, { timeout: 60_000 });
  }
  console.log(`median of ${RUNS}: ${fmt(median(latencies))} ms, worst ${fmt(Math.max(...latencies))} ms (goal: under 1000 ms)`);
} finally {
  await browser.close();
  await service.stop();
}
