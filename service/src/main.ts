// Command line of the local game service.
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { isIP } from 'node:net';
import { type RateLimits, defaultRateLimits } from './limitSettings';
import { defaultCorsOrigins, defaultStaticDir, startServer } from './server';
import { openDatabase } from './db';
import { grantAdmin, listAdmins, revokeAdmin } from './admins';

const usage = `Usage: npm run service -- [options]
       npm run service -- admin add|remove USERNAME [--data DIR]
       npm run service -- admin list [--data DIR]

Runs the local Vexmoor game service: REST under /api, socket.io on /socket.io/, the built client at /.
The admin commands promote an existing account to administrator (kept in the data folder), take
the right away again, or list the promoted accounts; they work while the service runs.

Options:
  --port N            TCP port (default 3000; 0 picks a free port)
  --host ADDRESS      address to listen on (default 127.0.0.1)
  --data DIR          data folder holding the SQLite database
                      (default $XDG_DATA_HOME/vexmoor-service, else ~/.local/share/vexmoor-service;
                      ':memory:' keeps everything in memory until the service stops)
  --admin USERNAME    give this existing account administrator rights for this run (repeatable;
                      a name without an account is reported and grants nothing)
  --seed N            seed of the star system generated at the first start of a data folder (default 1)
  --tick-ms N         economy tick length in milliseconds (default 5000)
  --static DIR        built client served at / (default: the repository's dist/)
  --cors-origin URL   origin allowed to call the service from a browser (repeatable;
                      default ${defaultCorsOrigins.join(' and ')})
  --auth-per-minute N sign-ins and registrations allowed per client address and minute
                      (default ${defaultRateLimits.signInPerAddress} sign-ins, ${defaultRateLimits.registerPerAddress} registrations)
  --registrations-per-day N
                      registrations allowed per client address and day (default ${defaultRateLimits.registerPerAddressPerDay})
  --sockets-per-address N
                      realtime connections one client address may hold (default ${defaultRateLimits.socketsPerAddress})
  --trust-proxy ADDRESS
                      a reverse proxy (TLS front) whose X-Forwarded-For names the client's address
                      (repeatable; default none: the connection's own address counts)
  --log-ticks         write the duration of every economy tick
  --help              show this text
`;

export function defaultDataDir(): string {
  const base = process.env.XDG_DATA_HOME && path.isAbsolute(process.env.XDG_DATA_HOME) ? process.env.XDG_DATA_HOME : path.join(os.homedir(), '.local', 'share');
  return path.join(base, 'vexmoor-service');
}

class UsageError extends Error {}

// `npm run service` from the repository root runs this in service/; relative folders are meant
// from where the command was typed, which npm passes on as INIT_CWD.
const invokedFrom = process.env.INIT_CWD && path.isAbsolute(process.env.INIT_CWD) ? process.env.INIT_CWD : process.cwd();
const fromInvocation = (p: string): string => path.resolve(invokedFrom, p);

function integer(name: string, text: string | undefined, fallback: number, min: number, max: number): number {
  if (text === undefined) return fallback;
  if (!/^\d+$/.test(text)) throw new UsageError(`--${name} expects a whole number, got "${text}"`);
  const value = Number(text);
  if (value < min || value > max) throw new UsageError(`--${name} must be between ${min} and ${max}`);
  return value;
}

function parse(argv: string[]) {
  let parsed;
  try {
    parsed = parseArgs({
      args: argv,
      strict: true,
      allowPositionals: false,
      options: {
        port: { type: 'string' },
        host: { type: 'string' },
        data: { type: 'string' },
        admin: { type: 'string', multiple: true },
        seed: { type: 'string' },
        'tick-ms': { type: 'string' },
        static: { type: 'string' },
        'cors-origin': { type: 'string', multiple: true },
        'auth-per-minute': { type: 'string' },
        'registrations-per-day': { type: 'string' },
        'sockets-per-address': { type: 'string' },
        'trust-proxy': { type: 'string', multiple: true },
        'log-ticks': { type: 'boolean' },
        help: { type: 'boolean' },
      },
    });
  } catch (err) {
    throw new UsageError((err as Error).message);
  }
  const v = parsed.values;
  if (v.help) return null;
  const admins = v.admin ?? [];
  for (const a of admins) if (!/^[A-Za-z0-9_-]{3,32}$/.test(a)) throw new UsageError(`--admin expects a user name (3 to 32 letters, digits, _ or -), got "${a}"`);
  for (const o of v['cors-origin'] ?? []) if (!/^[a-z][a-z0-9+.-]*:\/\/[^/\s]+$/i.test(o)) throw new UsageError(`--cors-origin expects an origin such as http://localhost:5173, got "${o}"`);
  if (v.host !== undefined && v.host.trim() === '') throw new UsageError('--host must not be empty');
  if (v.data !== undefined && v.data.trim() === '') throw new UsageError('--data must not be empty');
  for (const a of v['trust-proxy'] ?? []) if (!isIP(a)) throw new UsageError(`--trust-proxy expects an IP address, got "${a}"`);
  const limits: Partial<RateLimits> = {};
  if (v['auth-per-minute'] !== undefined) {
    const n = integer('auth-per-minute', v['auth-per-minute'], 0, 1, 100_000);
    limits.signInPerAddress = n;
    limits.registerPerAddress = n;
  }
  if (v['registrations-per-day'] !== undefined) limits.registerPerAddressPerDay = integer('registrations-per-day', v['registrations-per-day'], 0, 1, 1_000_000);
  if (v['sockets-per-address'] !== undefined) limits.socketsPerAddress = integer('sockets-per-address', v['sockets-per-address'], 0, 1, 100_000);
  return {
    port: integer('port', v.port, 3000, 0, 65535),
    host: v.host ?? '127.0.0.1',
    data: v.data === undefined ? defaultDataDir() : v.data === ':memory:' ? v.data : fromInvocation(v.data),
    admins,
    seed: integer('seed', v.seed, 1, 0, 4294967295),
    tickMs: integer('tick-ms', v['tick-ms'], 5000, 1, 86_400_000),
    staticDir: v.static === undefined ? defaultStaticDir : fromInvocation(v.static),
    corsOrigins: v['cors-origin'] ?? defaultCorsOrigins,
    limits,
    trustProxies: v['trust-proxy'] ?? [],
    ...(v['log-ticks'] ? { onTick: (ms: number) => console.log(`[service] tick ${ms.toFixed(2)} ms`) } : {}),
  };
}

/** The admin command: add, remove or list administrators in a data folder; returns the exit status. */
function runAdminCommand(argv: string[], out: (line: string) => void, err: (line: string) => void): number {
  let parsed;
  try {
    parsed = parseArgs({ args: argv, strict: true, allowPositionals: true, options: { data: { type: 'string' } } });
  } catch (e) {
    err(`vexmoor-service: ${(e as Error).message}\n\n${usage}`);
    return 2;
  }
  const [verb, name, ...rest] = parsed.positionals;
  const needsName = verb === 'add' || verb === 'remove';
  if ((!needsName && verb !== 'list') || (needsName && name === undefined) || rest.length > 0 || (verb === 'list' && name !== undefined)) {
    err(`vexmoor-service: admin expects "add USERNAME", "remove USERNAME" or "list"\n\n${usage}`);
    return 2;
  }
  const dataText = parsed.values.data;
  if (dataText !== undefined && (dataText.trim() === '' || dataText === ':memory:')) {
    err('vexmoor-service: --data must name a data folder\n');
    return 2;
  }
  const data = dataText === undefined ? defaultDataDir() : fromInvocation(dataText);
  let db;
  try {
    db = openDatabase(data).db;
  } catch (e) {
    err(`vexmoor-service: cannot open the data folder ${data}: ${(e as Error).message}\n`);
    return 1;
  }
  try {
    if (verb === 'list') {
      const admins = listAdmins(db);
      if (admins.length === 0) out('no administrator in this data folder');
      for (const a of admins) out(`${a.username} (since ${new Date(a.grantedAt).toISOString()})`);
      return 0;
    }
    if (verb === 'add') {
      const result = grantAdmin(db, name!, Date.now());
      if (result.outcome === 'no-account') {
        err(`vexmoor-service: no account named "${name}" in ${data}; register it first\n`);
        return 1;
      }
      out(result.outcome === 'granted' ? `${result.account.username} is now an administrator` : `${result.account.username} is already an administrator`);
      return 0;
    }
    const result = revokeAdmin(db, name!);
    if (result.outcome === 'no-account') {
      err(`vexmoor-service: no account named "${name}" in ${data}\n`);
      return 1;
    }
    out(result.outcome === 'revoked' ? `${result.account.username} is no longer an administrator` : `${result.account.username} was not a promoted administrator`);
    return 0;
  } finally {
    db.close();
  }
}

async function main(): Promise<void> {
  if (process.argv[2] === 'admin') {
    process.exitCode = runAdminCommand(
      process.argv.slice(3),
      (line) => process.stdout.write(`${line}\n`),
      (text) => process.stderr.write(text.endsWith('\n') ? text : `${text}\n`),
    );
    return;
  }
  let options;
  try {
    options = parse(process.argv.slice(2));
  } catch (err) {
    if (err instanceof UsageError) {
      process.stderr.write(`vexmoor-service: ${err.message}\n\n${usage}`);
      process.exit(2);
    }
    throw err;
  }
  if (options === null) {
    process.stdout.write(usage);
    return;
  }
  // Signals are handled from the very start: one that arrives while the service is still starting
  // stops it as soon as it is up.
  let server: Awaited<ReturnType<typeof startServer>> | null = null;
  let stopRequested: string | null = null;
  const stop = (signal: string) => {
    if (stopRequested) return;
    stopRequested = signal;
    if (server) shutDown(server, signal);
  };
  const shutDown = (running: NonNullable<typeof server>, signal: string) => {
    console.log(`[service] ${signal}: stopping`);
    running.close().then(
      () => process.exit(0),
      (err: Error) => {
        process.stderr.write(`vexmoor-service: stop failed: ${err.message}\n`);
        process.exit(1);
      },
    );
  };
  process.on('SIGINT', () => stop('SIGINT'));
  process.on('SIGTERM', () => stop('SIGTERM'));
  try {
    server = await startServer(options);
  } catch (err) {
    process.stderr.write(`vexmoor-service: cannot start: ${(err as Error).message}\n`);
    process.exit(1);
  }
  if (stopRequested) shutDown(server, stopRequested);
}

void main();
