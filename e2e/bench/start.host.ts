// Sign-in click to first frame in the real host (WebKitGTK through WebDriver), run by hand:
//   cd e2e && npx tsx bench/start.host.ts [runs]   (needs build/host/vexmoor-e2e and build/client-test: scripts/build.sh)
// The Chromium counterpart is start.bench.ts. One player is registered through the service; each
// run opens the sign-in screen afresh (no token stored), waits for the game's script to have been
// fetched as a player who types would (two seconds), fills the login tab, and measures on the
// page's own clock the time from the click on "Connexion" to the first frame of the star system.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import { join } from 'node:path';
import { hostEngine } from '../engine-host';
import { clientDir, repoRoot, type ServiceHandle } from '../harness';
import { openApp, registerAndFound, type JourneyEnv } from '../journey';
import { pollUntil } from '../tab';
import { watchFirstFrame } from './firstFrame';

const RUNS = Number(process.argv[2] || 5);
const TYPING_MS = 2000;

interface RunningServer {
  url: string;
  close(): Promise<void>;
}

const dataDir = mkdtempSync(join(tmpdir(), 'vexmoor-start-bench-'));
// a path held in a variable: the service is loaded as it runs, not type-checked with the tests
const entry = join(repoRoot, 'service/src/server.ts');
const { startServer } = (await import(entry)) as { startServer(options: object): Promise<RunningServer> };
const server = await startServer({ port: 0, data: dataDir, staticDir: clientDir(), log: () => {} });
const engine = await hostEngine();
const fmt = (v: number) => v.toFixed(0).padStart(6);
try {
  console.log(`load average: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')} (${cpus().length} cores)`);
  const env: JourneyEnv = { engine, service: { url: server.url } as ServiceHandle, appUrl: engine.appUrl(server.url), signIn: 'api' };
  const tab = await engine.newTab({ width: 1280, height: 800 });
  const creds = await registerAndFound(tab, env);
  const totals: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    await tab.evaluate(`localStorage.removeItem('vx_token')`);
    await openApp(tab, env);
    await pollUntil(() => tab.evaluate<boolean>(`!!document.getElementById('btn-login')`), 'the sign-in screen');
    await new Promise((done) => setTimeout(done, TYPING_MS));
    await tab.click('.login-tab[data-tab="login"]');
    await tab.fill('#inp-user', creds.email);
    await tab.fill('#inp-pass', creds.password);
    await tab.evaluate(watchFirstFrame({ longTasks: false }));
    await tab.click('#btn-login');
    const total = await pollUntil(
      () => tab.evaluate<number>(`window.__start.first > 0 ? window.__start.first - window.__start.t0 : 0`),
      'the first frame of the star system',
      120_000,
      20,
    );
    totals.push(total);
    console.log(`run ${run + 1}: sign-in click to first frame ${fmt(total)} ms`);
  }
  const sorted = [...totals].sort((a, b) => a - b);
  console.log(`median of ${RUNS}: ${fmt(sorted[Math.floor(RUNS / 2)])} ms (min ${sorted[0].toFixed(0)}, max ${sorted[RUNS - 1].toFixed(0)})`);
} finally {
  await engine.close();
  await server.close();
  rmSync(dataDir, { recursive: true, force: true });
}
