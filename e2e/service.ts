/**
 * The local game service of the browser tests, and what a test asks of it without a browser:
 * `startService()` (a service of its own on a free 127.0.0.1 port with a fresh temporary data
 * folder, serving the client folder), `promoteAdmin()`, `serviceApi()` (REST calls), fresh
 * `newCredentials()`, `signUp()` (a player with a company, through REST), and the address of
 * the client with the page switches of the test build (`clientAddress()`). Nothing here uses
 * vitest's test functions, so the global setup (globalSetup.ts) uses it too.
 *
 * Env: VEXMOOR_CLIENT_DIR (client folder, default <repo>/build/client-test; build it with
 * `npm run build:client:test`), VEXMOOR_SERVICE_ENTRY (service entry script, default
 * <repo>/service/src/main.ts), VEXMOOR_E2E_LOG=1 (echo the service's output).
 */
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { startWithRetry } from './tab';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(import.meta.url);

export function clientDir(): string {
  return resolve(process.env.VEXMOOR_CLIENT_DIR || join(repoRoot, 'build/client-test'));
}

/** A port that was free a moment ago on 127.0.0.1. */
export function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.unref();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      server.close(() => done(port));
    });
  });
}

export interface ServiceOptions {
  port?: number;
  /** Data folder; a fresh temporary one when absent. */
  dataDir?: string;
  staticDir?: string;
  /**
   * Accounts (user names) that get administrator rights. The service grants them only to accounts
   * an operator promoted: `registerAndFound` promotes these names with the service's
   * "admin add" command as soon as it has created the account (before the company is founded,
   * so the main layout's admin check already sees it). `promoteAdmin` does it for any account.
   */
  admins?: string[];
  /** Economy tick length in milliseconds. */
  tickMs?: number;
  /** Extra command-line arguments for the service. */
  args?: string[];
  /** A service of the file's own even with no other option (a file that stops or restarts it). */
  own?: boolean;
}

/**
 * Whether a file with these options gets a service of its own: any option does (a tuned or
 * restarted service must not be shared); without one the file uses the shared service.
 */
export function needsOwnService(options: ServiceOptions | undefined): boolean {
  return !!options && Object.values(options).some((v) => v !== undefined && v !== false);
}

export interface ServiceHandle {
  url: string;
  port: number;
  dataDir: string;
  /** Starts the service again on the same port and data folder after `stop({ keepData: true })`. */
  start(): Promise<void>;
  /** Stops the service; deletes the data folder unless `keepData`. */
  stop(options?: { keepData?: boolean }): Promise<void>;
  /** Stops and starts again on the same port and data folder. */
  restart(): Promise<void>;
  /** The last lines the service wrote. */
  output(): string;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Per running service (by address): its data folder and the names to promote at registration. */
export const promotedAtRegistration = new Map<string, { dataDir: string; names: Set<string> }>();

function serviceEntry(): string {
  return resolve(process.env.VEXMOOR_SERVICE_ENTRY || join(repoRoot, 'service/src/main.ts'));
}

/** Runs the service's "admin add NAME" on a data folder, as an operator would; fails when it fails. */
export async function promoteAdmin(service: Pick<ServiceHandle, 'dataDir'>, username: string): Promise<void> {
  const entry = serviceEntry();
  const result = await new Promise<{ code: number | null; text: string }>((done) => {
    const proc = spawn(process.execPath, [require.resolve('tsx/cli'), entry, 'admin', 'add', username, '--data', service.dataDir], {
      cwd: dirname(dirname(entry)),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let text = '';
    proc.stdout?.on('data', (c) => (text += c));
    proc.stderr?.on('data', (c) => (text += c));
    proc.once('exit', (code) => done({ code, text }));
  });
  if (result.code !== 0) throw new Error(`admin add ${username} failed (${result.code}): ${result.text}`);
}

export async function startService(options: ServiceOptions = {}): Promise<ServiceHandle> {
  const staticDir = resolve(options.staticDir ?? clientDir());
  if (!existsSync(join(staticDir, 'index.html'))) {
    throw new Error(`no client build in ${staticDir}: run \`npm run build:client:test\` or set VEXMOOR_CLIENT_DIR`);
  }
  const port = options.port ?? (await freePort());
  const dataDir = options.dataDir ?? mkdtempSync(join(tmpdir(), 'vexmoor-e2e-'));
  const entry = serviceEntry();
  const tsxCli = require.resolve('tsx/cli');
  const url = `http://127.0.0.1:${port}`;
  let child: ChildProcess | null = null;
  let log = '';
  let exited: Promise<void> = Promise.resolve();

  const start = async (): Promise<void> => {
    if (child) return;
    log = '';
    const args = [tsxCli, entry, '--port', String(port), '--data', dataDir, '--static', staticDir];
    for (const admin of options.admins ?? []) args.push('--admin', admin);
    if (options.tickMs !== undefined) args.push('--tick-ms', String(options.tickMs));
    args.push(...(options.args ?? []));
    const proc = spawn(process.execPath, args, {
      cwd: dirname(dirname(entry)),
      detached: true, // its own process group, so stop() ends tsx and the service together
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, NODE_ENV: 'test' },
    });
    child = proc;
    let gone = false;
    exited = new Promise((done) =>
      proc.once('exit', () => {
        gone = true;
        done();
      }),
    );
    const keep = (chunk: Buffer) => {
      log = (log + chunk.toString()).slice(-8000);
      if (process.env.VEXMOOR_E2E_LOG) process.stderr.write(chunk);
    };
    proc.stdout?.on('data', keep);
    proc.stderr?.on('data', keep);

    const deadline = Date.now() + 60_000;
    for (;;) {
      if (gone) {
        child = null;
        throw new Error(`the game service exited during start-up:\n${log}`);
      }
      try {
        const answer = await fetch(`${url}/index.html`);
        await answer.arrayBuffer();
        return;
      } catch {
        // not listening yet
      }
      if (Date.now() > deadline) {
        await stopChild();
        throw new Error(`the game service did not answer on ${url} within 60 s:\n${log}`);
      }
      await sleep(150);
    }
  };

  const stopChild = async (): Promise<void> => {
    const proc = child;
    if (!proc || proc.pid === undefined) return;
    const group = -proc.pid;
    try {
      process.kill(group, 'SIGTERM');
    } catch {
      // already gone
    }
    const killed = await Promise.race([exited.then(() => true), sleep(5000).then(() => false)]);
    if (!killed) {
      try {
        process.kill(group, 'SIGKILL');
      } catch {
        // already gone
      }
      await exited;
    }
    child = null;
  };

  await startWithRetry('the game service', start);
  if (options.admins?.length) promotedAtRegistration.set(url, { dataDir, names: new Set(options.admins.map((a) => a.toLowerCase())) });
  return {
    url,
    port,
    dataDir,
    start,
    async stop(stopOptions = {}) {
      await stopChild();
      if (!stopOptions.keepData) promotedAtRegistration.delete(url);
      if (!stopOptions.keepData && !options.dataDir) rmSync(dataDir, { recursive: true, force: true });
    },
    async restart() {
      await stopChild();
      await start();
    },
    output: () => log,
  };
}

/** A REST answer of the game service: its status and its body (null when empty or not JSON). */
export interface ApiAnswer {
  status: number;
  body: any;
}

/**
 * Callers of the game service's REST interface for a test file's service (read when called, so
 * that it can be made before the service starts). `call` answers with the status and body;
 * `api` gives the body of a 2xx answer and throws with the status and text of any other.
 */
export function serviceApi(env: { readonly service: { readonly url: string } }) {
  const send = async (method: string, path: string, token: string | null, body?: unknown): Promise<{ status: number; text: string }> => {
    const headers: Record<string, string> = { 'Content-Type': 'application/json' };
    if (token) headers.Authorization = `Bearer ${token}`;
    const res = await fetch(`${env.service.url}/api${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    return { status: res.status, text: await res.text() };
  };
  const parse = (text: string): any => {
    try {
      return text === '' ? null : JSON.parse(text);
    } catch {
      return null;
    }
  };
  return {
    async call(method: string, path: string, token: string | null, body?: unknown): Promise<ApiAnswer> {
      const answer = await send(method, path, token, body);
      return { status: answer.status, body: parse(answer.text) };
    },
    async api(method: string, path: string, token: string | null, body?: unknown): Promise<any> {
      const answer = await send(method, path, token, body);
      if (answer.status < 200 || answer.status > 299) throw new Error(`${method} ${path}: ${answer.status} ${answer.text}`);
      return parse(answer.text);
    },
  };
}

export interface Credentials {
  username: string;
  email: string;
  password: string;
  company: string;
}

let serial = 0;

/** A fresh set of credentials, unique within the run (process id, time and a counter). */
export function newCredentials(overrides: Partial<Credentials> = {}): Credentials {
  serial += 1;
  const tag = `${Date.now().toString(36)}${process.pid.toString(36)}${serial}`;
  return {
    username: `pilot${tag}`,
    email: `pilot${tag}@example.test`,
    password: `pw-${tag}-secret`,
    company: `Orion ${tag}`,
    ...overrides,
  };
}

/**
 * Registers a player and founds its company through the service's REST interface, as the
 * screens would (a name the service was told to promote is promoted before the company is
 * founded, as at a registration through the screens); returns the sign-in token.
 */
export async function signUp(serviceUrl: string, creds: Credentials): Promise<string> {
  const { api } = serviceApi({ service: { url: serviceUrl } });
  const { accessToken } = await api('POST', '/auth/register', null, { username: creds.username, email: creds.email, password: creds.password });
  if (typeof accessToken !== 'string' || accessToken === '') throw new Error(`the registration of ${creds.username} answered no token`);
  const promoted = promotedAtRegistration.get(new URL(serviceUrl).origin);
  if (promoted?.names.has(creds.username.toLowerCase())) await promoteAdmin(promoted, creds.username);
  await api('POST', '/economy/company', accessToken, { name: creds.company });
  return accessToken;
}

/**
 * Switches of the test build, read from the page's address (client/core/testSwitches.ts):
 * `flightFrames` lands every camera flight in about that many frames (null: the real pace, for
 * tests that study flights); `frozenView` draws the 3D view only on demand (for tests that never
 * look at it; `vxDebug.system.drawScene()` draws one frame); `nebulaeAtOnce` paints a new sky's
 * nebulae in its first frame (no browser test studies their pace: the client's unit tests do).
 */
export interface PageSwitches {
  flightFrames: number | null;
  frozenView: boolean;
  nebulaeAtOnce: boolean;
}

/** Flights a test does not study land in about this many frames (a quarter of a second at 60 frames a second). */
export const FAST_FLIGHT_FRAMES = 15;

export const DEFAULT_SWITCHES: PageSwitches = { flightFrames: FAST_FLIGHT_FRAMES, frozenView: false, nebulaeAtOnce: true };

/** The client's address `base` (with or without a query) with the page switches added. */
export function clientAddress(base: string, switches: PageSwitches): string {
  const extra: string[] = [];
  if (switches.flightFrames !== null) extra.push(`vxFlightFrames=${switches.flightFrames}`);
  if (switches.frozenView) extra.push('vxView=frozen');
  if (switches.nebulaeAtOnce) extra.push('vxNebulae=now');
  if (extra.length === 0) return base;
  return `${base}${base.includes('?') ? '&' : '?'}${extra.join('&')}`;
}

/** What the global setup hands the test files: the shared service (see globalSetup.ts). */
export interface SharedServiceInfo {
  url: string;
  port: number;
  dataDir: string;
}

/**
 * The handle of the service the global setup started for every file that uses the default
 * options: it is used as it runs, never stopped or restarted by a file (a file that needs that
 * asks for a service of its own).
 */
export function sharedServiceHandle(info: SharedServiceInfo): ServiceHandle {
  const refuse = (what: string) => () => Promise.reject(new Error(`the shared game service cannot ${what}: give the file a service of its own ({ own: true })`));
  return {
    url: info.url,
    port: info.port,
    dataDir: info.dataDir,
    start: refuse('be started again'),
    stop: async () => {
      // the global setup stops it after the last file
    },
    restart: refuse('be restarted'),
    output: () => '(the shared service: its output is echoed with VEXMOOR_E2E_LOG=1)',
  };
}
