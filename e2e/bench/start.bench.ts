// Sign-in to first frame, run by hand (not part of the test command):
//   cd e2e && VEXMOOR_CLIENT_DIR=/tmp/some-client npx tsx bench/start.bench.ts [runs]
// Chromium (SwiftShader) at 1280 x 800 against the local service. Each run opens a fresh page
// with the login tab, clicks "Connexion" and measures, on the page's own clock, the time until
// the first frame of the star system is drawn, with what the requests and the pictures took on
// the way (resource timing), and the main-thread time of the longest tasks.
import { launchBrowser, newCredentials, newPage, registerAndFound, startService } from '../harness';
import { type CpuProfile, topSelfTime } from './profile';
import { watchFirstFrame } from './firstFrame';

const RUNS = Number(process.argv[2] || 5);

interface StartFigures {
  total: number;
  requests: { name: string; start: number; end: number }[];
  longTasks: number[];
}

const service = await startService();
const browser = await launchBrowser({ mode: 'benchmark' });
const fmt = (v: number) => v.toFixed(0).padStart(6);
const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
try {
  const setup = await newPage(browser, { width: 1280, height: 800 });
  const creds = newCredentials();
  await registerAndFound(setup, service.url, creds);
  await setup.context().close();

  const totals: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    const page = await newPage(browser, { width: 1280, height: 800 });
    await page.goto(service.url);
    await page.click('.login-tab[data-tab="login"]');
    await page.fill('#inp-user', creds.email);
    await page.fill('#inp-pass', creds.password);
    // The watcher starts on the page's clock right before the click and stops at the first drawn frame.
    await page.evaluate(watchFirstFrame({ longTasks: true }));
    // The last run is profiled: main-thread self time by function from the click to the first frame.
    const cdp = run === RUNS - 1 ? await page.context().newCDPSession(page) : null;
    if (cdp) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
      await cdp.send('Profiler.start');
    }
    await page.click('#btn-login');
    await page.waitForFunction('window.__start.first > 0', undefined, { timeout: 120_000 });
    if (cdp) {
      const { profile } = (await cdp.send('Profiler.stop')) as { profile: CpuProfile };
      console.log('main-thread self time by function, click to first frame (last run):');
      for (const [name, ms] of topSelfTime(profile, 14)) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${name}`);
    }
    const figures = (await page.evaluate(`(() => {
      const s = window.__start;
      const requests = performance
        .getEntriesByType('resource')
        .map((e) => ({ name: e.name.replace(location.origin, ''), start: e.startTime - s.t0, end: e.responseEnd - s.t0 }))
        .filter((r) => r.start >= 0);
      return { total: s.first - s.t0, requests, longTasks: s.long };
    })()`)) as StartFigures;
    totals.push(figures.total);
    console.log(`run ${run + 1}: sign-in click to first frame ${fmt(figures.total)} ms; long tasks ${figures.longTasks.map((v) => v.toFixed(0)).join(', ')}`);
    if (run === 0) for (const r of figures.requests) console.log(`   ${fmt(r.start)} → ${fmt(r.end)} ms  ${r.name}`);
    await page.context().close();
  }
  console.log(`median of ${RUNS}: ${fmt(median(totals))} ms (${totals.map((v) => v.toFixed(0)).join(', ')})`);
} finally {
  await browser.close();
  await service.stop();
}
