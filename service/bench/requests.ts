// What one request costs, honest or hostile, on an in-process service over the loopback address.
//
//   npm run -w service bench:requests [-- --reps 40]
//
// Each kind is sent one at a time (nothing else runs), so a time is the request's own cost: the
// round trip, parsing, the schema check, the handler and its commit. Hostile bodies are 256 KB,
// the body limit: an interior save of empty modules, and sign-in and registration bodies of
// unknown keys. Honest ones are what the game sends. Prints the median and p90 of each kind.
import os from 'node:os';
import { parseArgs } from 'node:util';
import { io as connect } from 'socket.io-client';
import { startServer } from '../src/server';
import { completeChain } from '../test/helpers';

const { values } = parseArgs({ options: { reps: { type: 'string' } }, strict: true });
const reps = Math.max(5, Math.min(1000, Number(values.reps ?? 40) || 40));

const roomy = { signInPerEmail: 1e6, signInPerAddress: 1e6, registerPerAddress: 1e6, registerPerAddressPerDay: 1e6, statePerPlayer: 1e6, socketsPerAddress: 1e6, activityPerPlayerPerSecond: 1e6 };
const bodyLimit = 256 * 1024;

/** A JSON text just under the body limit: `prefix` + as many copies of `item` as fit + `suffix`. */
function filled(prefix: string, item: (i: number) => string, suffix: string): string {
  const parts: string[] = [];
  let size = prefix.length + suffix.length;
  for (let i = 0; ; i++) {
    const next = (i === 0 ? '' : ',') + item(i);
    if (size + next.length > bodyLimit - 16) break;
    parts.push(next);
    size += next.length;
  }
  return prefix + parts.join('') + suffix;
}

async function main(): Promise<void> {
  const server = await startServer({ port: 0, data: ':memory:', tickMs: 0, staticDir: '/nonexistent', log: () => {}, placeAnywhere: true, limits: roomy });
  const send = async (method: string, path: string, body?: string, token?: string): Promise<{ status: number; text: string }> => {
    const headers: Record<string, string> = { 'Content-Type': 'application/json' };
    if (token) headers.Authorization = `Bearer ${token}`;
    const res = await fetch(`${server.url}/api${path}`, { method, headers, body });
    return { status: res.status, text: await res.text() };
  };
  try {
    const reg = JSON.parse((await send('POST', '/auth/register', JSON.stringify({ username: 'bench_player', email: 'bench@example.test', password: 'bench password' }))).text);
    const token = reg.accessToken as string;
    await send('POST', '/economy/company', JSON.stringify({ name: 'Bench' }), token);
    const placed = JSON.parse((await send('POST', '/surface/planets/p-1-1/facilities', JSON.stringify({ facilityType: 'mining_building', phi: 1, theta: 1 }), token)).text);
    const mine = placed.facility.id as string;
    const saved = JSON.stringify({ modules: completeChain() });
    await send('PUT', `/surface/facilities/${mine}/interior`, saved, token);
    let registrations = 0;
    let flip = 0;

    const socket = connect(server.url, { transports: ['websocket'], auth: { token }, reconnection: false, forceNew: true });
    await new Promise<void>((resolve, reject) => {
      socket.once('connect', () => resolve());
      socket.once('connect_error', reject);
    });

    const emptyModules = filled('{"modules":[', () => '{}', ']}');
    const unknownLogin = filled('{', (i) => `"k${i}":${i}`, ',"email":"a@b.c","password":"long enough"}');
    const unknownRegister = filled('{', (i) => `"k${i}":${i}`, ',"username":"someone","email":"a@b.c","password":"long enough"}');

    const kinds: { name: string; run: () => Promise<unknown>; expect?: number | number[]; reps?: number }[] = [
      { name: 'small refused body (transport baseline)', run: () => send('PUT', `/surface/facilities/${mine}/interior`, '{"modules":5}', token), expect: 400 },
      { name: 'hostile: 256 KB interior save of empty modules', run: () => send('PUT', `/surface/facilities/${mine}/interior`, emptyModules, token), expect: 400, reps: 20 },
      { name: 'hostile: 256 KB sign-in of unknown keys', run: () => send('POST', '/auth/login', unknownLogin), expect: [400, 413], reps: 20 },
      { name: 'hostile: 256 KB registration of unknown keys', run: () => send('POST', '/auth/register', unknownRegister), expect: [400, 413], reps: 20 },
      { name: 'honest: economy state', run: () => send('GET', '/economy/state', undefined, token), expect: 200 },
      // Reordered each time: written and announced, but free (nothing is added).
      { name: 'honest: interior save, changed', run: () => send('PUT', `/surface/facilities/${mine}/interior`, JSON.stringify({ modules: flip++ % 2 ? completeChain().reverse() : completeChain() }), token), expect: 200 },
      { name: 'honest: interior save, unchanged', run: () => send('PUT', `/surface/facilities/${mine}/interior`, saved, token), expect: 200 },
      { name: 'honest: sign-in', run: () => send('POST', '/auth/login', JSON.stringify({ email: 'bench@example.test', password: 'bench password' })), expect: 200, reps: 15 },
      { name: 'honest: registration', run: () => send('POST', '/auth/register', JSON.stringify({ username: `bench_${++registrations}`, email: `bench${registrations}@example.test`, password: 'bench password' })), expect: 201, reps: 15 },
      { name: 'honest: registration, e-mail taken', run: () => send('POST', '/auth/register', JSON.stringify({ username: `taken_${++registrations}`, email: 'bench@example.test', password: 'bench password' })), expect: 409, reps: 15 },
      { name: 'honest: activity (acknowledged)', run: () => socket.emitWithAck('player_activity', flip++ % 2 ? { activity: 'system' } : { activity: 'surface', planetId: 'p-1-1', planetName: 'x' }) },
    ];
    // The interior save before the unchanged one leaves the stored list as `saved`.
    console.log(`requests, one at a time: ${os.cpus().length} cores, load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
    for (const kind of kinds) {
      if (kind.name === 'honest: interior save, unchanged') await send('PUT', `/surface/facilities/${mine}/interior`, saved, token);
      // Wall time waits for the cores when the machine is busy; CPU time (this process: the
      // service and its caller) is what the request itself cost.
      const times: number[] = [];
      const cpu: number[] = [];
      const n = Math.min(reps, kind.reps ?? reps);
      for (let i = 0; i < n + 2; i++) {
        const start = performance.now();
        const cpuStart = process.cpuUsage();
        const answer = (await kind.run()) as { status?: number; text?: string };
        const used = process.cpuUsage(cpuStart);
        const ms = performance.now() - start;
        if (kind.expect !== undefined && ![kind.expect].flat().includes(answer.status!)) throw new Error(`${kind.name}: ${answer.status} ${answer.text?.slice(0, 120)}`);
        if (i >= 2) {
          // the first two warm up
          times.push(ms);
          cpu.push((used.user + used.system) / 1000);
        }
      }
      const at = (list: number[], p: number) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(p * list.length))];
      console.log(
        `  ${kind.name.padEnd(52)} n ${String(times.length).padStart(3)}  wall median ${at(times, 0.5).toFixed(2).padStart(7)} ms, p90 ${at(times, 0.9).toFixed(2).padStart(7)} ms  cpu median ${at(cpu, 0.5).toFixed(2).padStart(7)} ms`,
      );
    }
    socket.disconnect();
  } finally {
    await server.close();
  }
}

main().then(
  () => process.exit(0),
  (err: Error) => {
    console.error(`bench failed: ${err.stack ?? err.message}`);
    process.exit(1);
  },
);
