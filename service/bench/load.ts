// Load run of the game service, on the loopback address only, bounded in players and time.
//
//   npm run -w service load [-- --players 200 --seconds 60 --tick-ms 1000]
//
// Starts the service as its own process on a fresh data folder (economy tick and realtime on),
// signs the players up, then each player plays for the given time over REST and its realtime
// connection: surface reads, placements, research, interior saves, activity messages and
// member-list requests, with a short pause between actions. Reports requests per second, p50 and
// p99 latency, tick durations, errors and the service's memory. Then, with the players still
// playing, the service is killed with SIGKILL, started again on the same folder, and every change
// it had acknowledged is looked up: the run fails if one is missing.
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { io as connect, type Socket } from 'socket.io-client';
import { ORE_TYPE, planetHotspots, type HotspotPlanet } from '@vexmoor/rules/hotspots';
import type { AttackReport, AttackTarget } from './attack';

const serviceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const host = '127.0.0.1';

function bounded(name: string, text: string | undefined, fallback: number, min: number, max: number): number {
  if (text === undefined) return fallback;
  const n = Number(text);
  if (!Number.isInteger(n) || n < min || n > max) {
    console.error(`--${name} expects a whole number from ${min} to ${max}`);
    process.exit(2);
  }
  return n;
}

const { values } = parseArgs({ options: { players: { type: 'string' }, seconds: { type: 'string' }, 'tick-ms': { type: 'string' }, attack: { type: 'boolean' } }, strict: true });
// With --attack the window is played twice: the honest players alone, then with the hostile mix beside them.
const attack = values.attack === true;
const playerCount = bounded('players', values.players, 200, 1, 500);
const seconds = bounded('seconds', values.seconds, 60, 5, 300);
const tickMs = bounded('tick-ms', values['tick-ms'], 1000, 100, 60_000);
// The whole run, set-up and check included, ends by this deadline whatever happens.
const hardDeadline = Date.now() + ((attack ? 2 : 1) * seconds + 300) * 1000;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const pick = <T>(items: readonly T[]): T => items[Math.floor(Math.random() * items.length)];

// ---- the service process ------------------------------------------------------------------

interface Service {
  proc: ChildProcess;
  url: string;
  ticks: number[];
  exited: Promise<void>;
}

const services: ChildProcess[] = [];

function startService(data: string, ticks: number[]): Promise<Service> {
  // One process (tsx as a loader, not as a wrapper), so SIGKILL reaches the service itself.
  const proc = spawn(
    process.execPath,
    ['--import', 'tsx', 'src/main.ts', '--host', host, '--port', '0', '--data', data, '--tick-ms', String(tickMs), '--auth-per-minute', '100000', '--registrations-per-day', '1000000', '--sockets-per-address', '100000', '--trust-proxy', host, '--log-ticks', '--static', path.join(data, 'no-client')],
    { cwd: serviceDir, stdio: ['ignore', 'pipe', 'pipe'] },
  );
  services.push(proc);
  const exited = new Promise<void>((resolve) => proc.once('exit', () => resolve()));
  return new Promise((resolve, reject) => {
    let pending = '';
    let url = '';
    let errors = '';
    proc.stderr?.on('data', (chunk: Buffer) => {
      errors = (errors + chunk.toString()).slice(-4000);
    });
    proc.stdout?.on('data', (chunk: Buffer) => {
      pending += chunk.toString();
      let nl: number;
      while ((nl = pending.indexOf('\n')) >= 0) {
        const line = pending.slice(0, nl);
        pending = pending.slice(nl + 1);
        const tick = /^\[service\] tick ([\d.]+) ms$/.exec(line);
        if (tick) ticks.push(Number(tick[1]));
        const listening = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(line);
        if (listening && !url) {
          url = listening[1];
          resolve({ proc, url, ticks, exited });
        }
        if (/failed/.test(line)) console.error(`service: ${line}`);
      }
    });
    proc.once('exit', (code) => {
      if (!url) reject(new Error(`the service exited during start (${code}): ${errors}`));
    });
  });
}

function rssOf(pid: number): { rss: number; peak: number } | null {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    const kb = (key: string) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? NaN);
    return { rss: kb('VmRSS') / 1024, peak: kb('VmHWM') / 1024 };
  } catch {
    return null;
  }
}

// ---- measurements -------------------------------------------------------------------------

interface Figures {
  latencies: number[];
  byKind: Map<string, number[]>;
  refused: number;
  errors: Map<string, number>;
  recording: boolean;
  /** Honest latencies per phase of the window ('alone', 'under attack'). */
  phase: string;
  byPhase: Map<string, number[]>;
}

const figures: Figures = { latencies: [], byKind: new Map(), refused: 0, errors: new Map(), recording: false, phase: 'alone', byPhase: new Map() };

function record(kind: string, ms: number, outcome: 'ok' | 'refused' | string): void {
  if (!figures.recording) return;
  figures.latencies.push(ms);
  let phase = figures.byPhase.get(figures.phase);
  if (!phase) figures.byPhase.set(figures.phase, (phase = []));
  phase.push(ms);
  let list = figures.byKind.get(kind);
  if (!list) figures.byKind.set(kind, (list = []));
  list.push(ms);
  if (outcome === 'refused') figures.refused += 1;
  else if (outcome !== 'ok') figures.errors.set(outcome, (figures.errors.get(outcome) ?? 0) + 1);
}

function percentile(sorted: number[], p: number): number {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

// ---- players ------------------------------------------------------------------------------

interface ModuleSpec {
  moduleType: string;
  x: number;
  z: number;
  level: number;
  direction: string | null;
}

interface Player {
  n: number;
  email: string;
  token: string;
  socket: Socket | null;
  planet: string;
  credits: number;
  techs: string[];
  // What the service acknowledged, to be found again after the kill.
  facilities: { id: string; planet: string }[];
  interiors: Map<string, { acked: string | null; inFlight: string | null }>;
}

const techOrder = ['basic_transport', 'logistics', 'metallurgy', 'advanced_mining'];
const planets = ['p-1-1', 'p-2-1', 'p-3-1', 'p-4-1', 'p-5-1'];
/** The metal ore deposits of the star system: where mining buildings are placed. */
let orePlaces: { planet: string; phi: number; theta: number }[] = [];

/** A complete chain with one to three extractors: the interior the players save. */
function chain(extractors: number): ModuleSpec[] {
  const modules: ModuleSpec[] = [];
  for (let i = 0; i < extractors; i++) modules.push({ moduleType: 'extractor', x: -3, z: i - 2, level: 1, direction: null });
  modules.push({ moduleType: 'foundry', x: -1, z: 0, level: 1, direction: null });
  modules.push({ moduleType: 'constructor', x: 1, z: 0, level: 1, direction: null });
  modules.push({ moduleType: 'landing_pad', x: 3, z: 0, level: 1, direction: null });
  const conveyor = (sx: number, sz: number, dx: number, dz: number): ModuleSpec => ({ moduleType: 'conveyor', x: sx + 50, z: sz + 50, level: 1, direction: `${dx},${dz}` });
  modules.push(conveyor(-3, -2, -1, 0), conveyor(-1, 0, 1, 0), conveyor(1, 0, 3, 0));
  return modules;
}

const signature = (modules: ModuleSpec[]): string => JSON.stringify(modules.map((m) => [m.moduleType, m.x, m.z, m.level, m.direction ?? null]));

let baseUrl = '';

async function request(kind: string, method: string, route: string, token: string | null, body?: unknown): Promise<{ status: number; body: any } | null> {
  const start = performance.now();
  try {
    const headers: Record<string, string> = { 'Content-Type': 'application/json' };
    if (token) headers.Authorization = `Bearer ${token}`;
    const res = await fetch(`${baseUrl}/api${route}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body), signal: AbortSignal.timeout(30_000) });
    const parsed = (await res.json()) as { error?: string } & Record<string, any>;
    const ms = performance.now() - start;
    const outcome = res.ok ? 'ok' : [402, 403, 409].includes(res.status) ? 'refused' : `${kind} ${res.status} ${String(parsed?.error).slice(0, 60)}`;
    record(kind, ms, outcome);
    return { status: res.status, body: parsed };
  } catch (err) {
    record(kind, performance.now() - start, `${kind} ${(err as Error).name}`);
    return null;
  }
}

async function emit(kind: string, socket: Socket, event: string, payload?: unknown): Promise<void> {
  const start = performance.now();
  try {
    const answer = (await (payload === undefined ? socket.timeout(30_000).emitWithAck(event) : socket.timeout(30_000).emitWithAck(event, payload))) as { error?: string };
    record(kind, performance.now() - start, answer?.error ? `${kind} ${answer.error}` : 'ok');
  } catch (err) {
    record(kind, performance.now() - start, `${kind} ${(err as Error).message}`);
  }
}

async function signUp(n: number, runId: string): Promise<Player> {
  const username = `load_${runId}_${n}`;
  const email = `${username}@example.test`;
  const reg = await request('register', 'POST', '/auth/register', null, { username, email, password: 'load test password' });
  if (!reg || reg.status !== 201) throw new Error(`registration ${n} failed: ${JSON.stringify(reg?.body)}`);
  const token = reg.body.accessToken as string;
  const company = await request('company', 'POST', '/economy/company', token, { name: `Load ${n}` });
  if (!company || company.status !== 201) throw new Error(`company ${n} failed`);
  return { n, email, token, socket: null, planet: planets[n % planets.length], credits: 1000, techs: [], facilities: [], interiors: new Map() };
}

async function openSocket(p: Player): Promise<void> {
  const socket = connect(baseUrl, { transports: ['websocket'], auth: { token: p.token }, reconnection: false, forceNew: true });
  p.socket = socket;
  await new Promise<void>((resolve, reject) => {
    socket.once('connect', () => resolve());
    socket.once('connect_error', reject);
  });
}

/** One action of a player, picked by weight. */
async function act(p: Player): Promise<void> {
  const roll = Math.random();
  const mines = p.facilities.filter((f) => p.interiors.has(f.id));
  if (roll < 0.2) {
    await request('surface read', 'GET', `/surface/planets/${p.planet}/facilities`, p.token);
    await request('surface read', 'GET', `/surface/planets/${p.planet}/stats`, p.token);
  } else if (roll < 0.35) {
    const state = await request('economy state', 'GET', '/economy/state', p.token);
    if (state?.status === 200) p.credits = state.body.company.credits;
  } else if (roll < 0.45) {
    const place = pick(orePlaces);
    const planet = place.planet;
    const answer = await request('placement', 'POST', `/surface/planets/${planet}/facilities`, p.token, { facilityType: 'mining_building', phi: place.phi, theta: place.theta });
    if (answer?.status === 201) {
      p.facilities.push({ id: answer.body.facility.id, planet });
      p.interiors.set(answer.body.facility.id, { acked: null, inFlight: null });
      if (answer.body.warehouse) p.facilities.push({ id: answer.body.warehouse.id, planet });
    }
  } else if (roll < 0.5) {
    const next = techOrder.find((t) => !p.techs.includes(t));
    if (next) {
      const answer = await request('research', 'POST', `/research/${next}`, p.token);
      if (answer?.status === 200) p.techs.push(next);
    }
  } else if (roll < 0.65 && mines.length > 0) {
    const mine = pick(mines);
    const modules = chain(1 + Math.floor(Math.random() * 3));
    const ledger = p.interiors.get(mine.id)!;
    ledger.inFlight = signature(modules);
    const answer = await request('interior save', 'PUT', `/surface/facilities/${mine.id}/interior`, p.token, { modules });
    if (answer?.status === 200) ledger.acked = ledger.inFlight;
    // Without an answer (the service was killed) the save stays in flight: it may have committed.
    if (answer) ledger.inFlight = null;
  } else if (roll < 0.8 && p.socket) {
    await emit('activity', p.socket, 'player_activity', Math.random() < 0.5 ? { activity: 'surface', planetId: p.planet, planetName: 'Load' } : { activity: 'system' });
  } else if (roll < 0.85 && p.socket) {
    await emit('member list', p.socket, 'request_state');
  } else if (roll < 0.95) {
    await request('research read', 'GET', '/research', p.token);
  } else {
    await request('ship routes', 'GET', '/ships/routes', p.token);
  }
}

/**
 * The attacker: an account with a mining building in the empire of players 0 to 9 (who join it
 * first), counted under its own address as the trusted proxy forwards it; player 1's password is
 * the one it guesses.
 */
async function prepareAttack(players: Player[], runId: string): Promise<AttackTarget> {
  const owner = players[0];
  const attacker = await signUp(10_000, runId);
  for (const p of [...players.slice(1, 10), attacker]) {
    const invite = await request('setup', 'POST', '/coop/invite', owner.token);
    await request('setup', 'POST', `/coop/join/${invite?.body?.token}`, p.token);
  }
  const place = orePlaces[orePlaces.length - 1];
  const placed = await request('setup', 'POST', `/surface/planets/${place.planet}/facilities`, attacker.token, { facilityType: 'mining_building', phi: place.phi, theta: place.theta });
  if (placed?.status !== 201) throw new Error(`the attacker's building was refused: ${JSON.stringify(placed?.body)}`);
  return { url: baseUrl, token: attacker.token, facilityId: placed.body.facility.id, victimEmail: players[1].email, address: '203.0.113.66' };
}

/** Starts the hostile mix as its own process; `stop` ends it and reads its outcomes. */
function runAttack(target: AttackTarget): { stop(): Promise<AttackReport> } {
  const proc = spawn(process.execPath, ['--import', 'tsx', 'bench/attack.ts', JSON.stringify(target)], { cwd: serviceDir, stdio: ['ignore', 'pipe', 'inherit'] });
  services.push(proc);
  let out = '';
  proc.stdout?.on('data', (chunk: Buffer) => (out += chunk.toString()));
  // 'close' comes once its output is read to the end.
  const exited = new Promise<void>((resolve) => proc.once('close', () => resolve()));
  return {
    async stop() {
      proc.kill('SIGTERM');
      await Promise.race([exited, sleep(30_000)]);
      const report: AttackReport = { outcomes: new Map() };
      try {
        for (const [name, outcomes] of JSON.parse(out) as [string, [string, number][]][]) report.outcomes.set(name, new Map(outcomes));
      } catch {
        report.outcomes.set('report', new Map([['unreadable', 1]]));
      }
      return report;
    },
  };
}

async function play(p: Player, until: () => boolean): Promise<void> {
  // Players start at different moments, then pause 0.2 to 1.2 s between actions.
  await sleep(Math.random() * 1000);
  while (!until()) {
    await act(p);
    await sleep(200 + Math.random() * 1000);
  }
}

// ---- the run ------------------------------------------------------------------------------

async function main(): Promise<number> {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'vexmoor-load-'));
  const runId = Date.now().toString(36);
  const ticks: number[] = [];
  console.log(`load run: ${playerCount} players, ${seconds} s, tick every ${tickMs} ms, ${os.cpus().length} cores, load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  try {
    let service = await startService(data, ticks);
    baseUrl = service.url;
    console.log(`service ${service.url}, data ${data}`);

    // Sign-up, a few at a time (each registration runs scrypt), then the realtime connections.
    const setupStart = performance.now();
    const players: Player[] = [];
    for (let i = 0; i < playerCount; i += 10) {
      players.push(...(await Promise.all(Array.from({ length: Math.min(10, playerCount - i) }, (_, k) => signUp(i + k, runId)))));
    }
    await Promise.all(players.map(openSocket));
    const system = await request('system', 'GET', '/world/system/1', players[0].token);
    orePlaces = (system?.body?.rings ?? []).flatMap((ring: { planets: (HotspotPlanet & { id: string })[] }) =>
      ring.planets.flatMap((planet) => planetHotspots(planet).filter((h) => h.resourceType === ORE_TYPE).map((h) => ({ planet: planet.id, phi: h.phi, theta: h.theta }))),
    );
    if (orePlaces.length === 0) throw new Error('the star system has no metal ore deposit');
    console.log(`set-up: ${players.length} players signed up and connected in ${((performance.now() - setupStart) / 1000).toFixed(1)} s`);

    const target = attack ? await prepareAttack(players, runId) : null;

    // The measured window.
    ticks.length = 0;
    figures.recording = true;
    const memory: number[] = [];
    const sampler = setInterval(() => {
      const m = rssOf(service.proc.pid!);
      if (m) memory.push(m.rss);
    }, 1000);
    const windowStart = performance.now();
    let stop = false;
    const loops = players.map((p) => play(p, () => stop || Date.now() > hardDeadline));
    await sleep(seconds * 1000);
    let attackReport: AttackReport | null = null;
    let ownerDuringAttack = '';
    if (target) {
      figures.phase = 'under attack';
      const started = runAttack(target);
      await sleep(seconds * 1000);
      // The owner of the guessed account signs in, from its own address, while the guessing goes on.
      const owner = await request('owner sign-in', 'POST', '/auth/login', null, { email: players[1].email, password: 'load test password' });
      ownerDuringAttack = String(owner?.status ?? 'no answer');
      attackReport = await started.stop();
    }
    const elapsed = (performance.now() - windowStart) / 1000;
    figures.recording = false;
    clearInterval(sampler);
    const load = os.loadavg();
    const peak = rssOf(service.proc.pid!)?.peak ?? NaN;
    const tickTimes = [...ticks].sort((a, b) => a - b);

    const sorted = [...figures.latencies].sort((a, b) => a - b);
    const errorCount = [...figures.errors.values()].reduce((a, b) => a + b, 0);
    console.log('');
    console.log(`requests: ${sorted.length} in ${elapsed.toFixed(1)} s = ${(sorted.length / elapsed).toFixed(1)} per second (REST and acknowledged realtime messages)`);
    console.log(`latency: p50 ${percentile(sorted, 50).toFixed(1)} ms, p99 ${percentile(sorted, 99).toFixed(1)} ms, max ${sorted[sorted.length - 1]?.toFixed(1)} ms`);
    if (attackReport) {
      const phases = [...figures.byPhase].map(([name, list]) => {
        const s = [...list].sort((a, b) => a - b);
        return { name, n: s.length, p50: percentile(s, 50), p99: percentile(s, 99) };
      });
      for (const ph of phases) console.log(`  honest players ${ph.name.padEnd(13)} ${String(ph.n).padStart(6)} requests  p50 ${ph.p50.toFixed(1).padStart(7)} ms  p99 ${ph.p99.toFixed(1).padStart(7)} ms`);
      if (phases.length === 2) console.log(`  p99 under attack / alone: ${(phases[1].p99 / phases[0].p99).toFixed(2)}`);
      console.log(`  the guessed account's owner signing in during the attack: ${ownerDuringAttack}`);
      for (const [name, outcomes] of attackReport.outcomes) console.log(`  attack ${name}: ${[...outcomes].map(([k, v]) => `${k} ×${v}`).join(', ')}`);
    }
    for (const [kind, list] of [...figures.byKind].sort((a, b) => b[1].length - a[1].length)) {
      const s = [...list].sort((a, b) => a - b);
      console.log(`  ${kind.padEnd(14)} ${String(s.length).padStart(6)}  p50 ${percentile(s, 50).toFixed(1).padStart(7)} ms  p99 ${percentile(s, 99).toFixed(1).padStart(7)} ms`);
    }
    console.log(`tick: ${tickTimes.length} ticks, p50 ${percentile(tickTimes, 50).toFixed(2)} ms, p99 ${percentile(tickTimes, 99).toFixed(2)} ms, max ${tickTimes[tickTimes.length - 1]?.toFixed(2)} ms`);
    console.log(`refusals of the game rules (402/403/409, expected): ${figures.refused}`);
    console.log(`errors: ${errorCount}${errorCount ? ` (${[...figures.errors].map(([k, v]) => `${k}: ${v}`).join('; ')})` : ''}`);
    console.log(`service memory (RSS): start of window ${memory[0]?.toFixed(0)} MB, end ${memory[memory.length - 1]?.toFixed(0)} MB, max ${Math.max(...memory).toFixed(0)} MB, peak of the process ${peak.toFixed(0)} MB`);
    console.log(`load average at the end of the window: ${load.map((l) => l.toFixed(2)).join(' ')}`);

    // Kill during load: the players keep playing for a moment, then the process is killed.
    await sleep(1500);
    stop = true; // no new action starts; those under way are cut by the kill
    service.proc.kill('SIGKILL');
    await service.exited;
    await Promise.all(loops);
    const inFlight = players.reduce((n, p) => n + [...p.interiors.values()].filter((l) => l.inFlight).length, 0);
    for (const p of players) p.socket?.disconnect();
    console.log('');
    console.log(`SIGKILL sent with the players still playing (${inFlight} interior saves in flight)`);

    service = await startService(data, []);
    baseUrl = service.url;
    let checked = 0;
    const lost: string[] = [];
    for (const p of players) {
      const byPlanet = new Map<string, Set<string>>();
      for (const planet of new Set(p.facilities.map((f) => f.planet))) {
        const answer = await request('check', 'GET', `/surface/planets/${planet}/facilities`, p.token);
        byPlanet.set(planet, new Set((answer?.body?.facilities ?? []).map((f: { id: string }) => f.id)));
      }
      for (const f of p.facilities) {
        checked += 1;
        if (!byPlanet.get(f.planet)?.has(f.id)) lost.push(`player ${p.n}: facility ${f.id}`);
      }
      const research = await request('check', 'GET', '/research', p.token);
      for (const t of p.techs) {
        checked += 1;
        if (!research?.body?.unlockedTechs?.includes(t)) lost.push(`player ${p.n}: research ${t}`);
      }
      for (const [id, ledger] of p.interiors) {
        if (ledger.acked === null) continue;
        checked += 1;
        const answer = await request('check', 'GET', `/surface/facilities/${id}/interior`, p.token);
        const stored = signature(answer?.body?.modules ?? []);
        // The save in flight at the kill may or may not have committed; the acknowledged one, or that one.
        if (stored !== ledger.acked && stored !== ledger.inFlight) lost.push(`player ${p.n}: interior of ${id}`);
      }
    }
    service.proc.kill('SIGTERM');
    await service.exited;
    console.log(`after restart: ${checked} acknowledged changes looked up, ${lost.length} missing${lost.length ? `: ${lost.slice(0, 10).join(', ')}` : ''}`);
    return lost.length === 0 ? 0 : 1;
  } finally {
    for (const proc of services) if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL');
    fs.rmSync(data, { recursive: true, force: true });
  }
}

const watchdog = setTimeout(() => {
  console.error('load run: hard time limit reached, stopping');
  for (const proc of services) if (proc.exitCode === null) proc.kill('SIGKILL');
  process.exit(1);
}, hardDeadline - Date.now());
watchdog.unref();

main().then(
  (code) => process.exit(code),
  (err: Error) => {
    console.error(`load run failed: ${err.stack ?? err.message}`);
    for (const proc of services) if (proc.exitCode === null) proc.kill('SIGKILL');
    process.exit(1);
  },
);
