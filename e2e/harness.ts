/**
 * Browser-test harness: Debian's Chromium (through playwright-core) against the local game
 * service, which serves the test build of the client.
 *
 * - `startService()` starts `service/src/main.ts` as a child process on a free 127.0.0.1 port
 *   with a fresh temporary data folder, serving the client folder (env VEXMOOR_CLIENT_DIR,
 *   default <repo>/build/client-test; build it with `npm run build:client:test`). The handle
 *   can `restart()` on the same port and data folder, or `stop()` and later `start()` again,
 *   for tests that take the service away mid-session. `stop()` without `keepData` deletes the
 *   data folder.
 * - `launchBrowser()` once per file (reuse it across the file's tests), `newPage(browser)` per
 *   test: a fresh browser context, 1280x800 unless told otherwise; close it with
 *   `page.context().close()`. `consoleLines(page)` lists what the page wrote to its console,
 *   `trackWebSockets(page)` the WebSocket connections it opened.
 * - `registerAndFound(page, url)` registers a new player and founds a company through the real
 *   screens and waits for the main layout; it returns the credentials. `login(page, url, creds)`
 *   signs in through the login tab and waits for the main layout.
 * - `debug(page, expr)` evaluates an expression over `window.vxDebug` (test builds only) named
 *   `vx`, e.g. `debug(page, 'vx.SessionState.isAdminSession')`; `waitForDebug` polls one until
 *   it is truthy.
 *
 * Typical file:
 *   let service: ServiceHandle; let browser: Browser;
 *   beforeAll(async () => { service = await startService(); browser = await launchBrowser(); });
 *   afterAll(async () => { await browser?.close(); await service?.stop(); });
 *   test('...', async () => { const page = await newPage(browser); try { ... } finally { await page.context().close(); } });
 *
 * Env: VEXMOOR_CLIENT_DIR (client folder), VEXMOOR_SERVICE_ENTRY (service entry script, default
 * <repo>/service/src/main.ts), VEXMOOR_CHROMIUM (browser, default /usr/bin/chromium),
 * VEXMOOR_E2E_LOG=1 (echo the service's output).
 */
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

export type { Browser, Page } from 'playwright-core';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(import.meta.url);

export const CHROMIUM_ARGS = [
  '--enable-unsafe-swiftshader',
  '--no-sandbox',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--use-angle=swiftshader',
];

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
const promotedAtRegistration = new Map<string, { dataDir: string; names: Set<string> }>();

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

  await start();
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

export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.VEXMOOR_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
}

/**
 * Where browser tests keep the pictures they take: VEXMOOR_SCREENSHOT_DIR (for example
 * docs/screenshots, to refresh the committed ones), else build/screenshots. Never the sources.
 */
export function screenshotDir(): string {
  const dir = resolve(process.env.VEXMOOR_SCREENSHOT_DIR || join(repoRoot, 'build/screenshots'));
  mkdirSync(dir, { recursive: true });
  return dir;
}

/**
 * One local service and one browser for the test file that calls this at its top level: started
 * before its first test, stopped after its last. Read them from the returned object in tests.
 */
export function useServiceAndBrowser(options: ServiceOptions = {}): { readonly service: ServiceHandle; readonly browser: Browser } {
  let service: ServiceHandle | undefined;
  let browser: Browser | undefined;
  beforeAll(async () => {
    service = await startService(options);
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await service?.stop();
  });
  return {
    get service() {
      if (!service) throw new Error('the service is not started yet (use it inside a test)');
      return service;
    },
    get browser() {
      if (!browser) throw new Error('the browser is not started yet (use it inside a test)');
      return browser;
    },
  };
}

const consoleByPage = new WeakMap<Page, string[]>();

/** A page in a fresh browser context; its console lines are collected from the start. */
export async function newPage(browser: Browser, size: { width: number; height: number } = { width: 1280, height: 800 }): Promise<Page> {
  const context = await browser.newContext({ viewport: size });
  // generous: Chromium draws WebGL in software and the machines are shared
  context.setDefaultTimeout(60_000);
  context.setDefaultNavigationTimeout(60_000);
  const page = await context.newPage();
  const lines: string[] = [];
  consoleByPage.set(page, lines);
  page.on('console', (message) => lines.push(`${message.type()}: ${message.text()}`));
  page.on('pageerror', (err) => lines.push(`pageerror: ${err.message}`));
  return page;
}

/** Every console line of the page so far, as "type: text" ("log", "warning", "error", "pageerror"). */
export function consoleLines(page: Page): string[] {
  return consoleByPage.get(page) ?? [];
}

export interface TrackedSocket {
  url: string;
  closed: boolean;
  /** Text frames the page sent, in order. */
  sent: string[];
  received: string[];
}

/** Records every WebSocket the page opens from now on. */
export function trackWebSockets(page: Page): TrackedSocket[] {
  const sockets: TrackedSocket[] = [];
  page.on('websocket', (ws) => {
    const entry: TrackedSocket = { url: ws.url(), closed: false, sent: [], received: [] };
    sockets.push(entry);
    ws.on('framesent', (frame) => entry.sent.push(String(frame.payload)));
    ws.on('framereceived', (frame) => entry.received.push(String(frame.payload)));
    ws.on('close', () => {
      entry.closed = true;
    });
  });
  return sockets;
}

export interface Credentials {
  username: string;
  email: string;
  password: string;
  company: string;
}

let serial = 0;

/** A fresh set of credentials, unique within the run. */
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

/** Opens the page and waits for the sign-in screen (or whatever the client shows first). */
export async function openClient(page: Page, url: string): Promise<void> {
  // not the load event: it also waits for the web fonts, which may be unreachable
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  await page.waitForSelector('.login-screen, .main-layout');
}

/** Fills the registration tab and submits it; does not wait for the outcome. */
export async function submitRegistration(page: Page, creds: Pick<Credentials, 'username' | 'email' | 'password'>, confirm = creds.password): Promise<void> {
  await page.click('.login-tab[data-tab="register"]');
  await page.fill('#reg-username', creds.username);
  await page.fill('#reg-email', creds.email);
  await page.fill('#reg-pass', creds.password);
  await page.fill('#reg-pass2', confirm);
  await page.click('#btn-register');
}

/** Registers a new player and founds a company through the screens; waits for the main layout. */
export async function registerAndFound(page: Page, url: string, overrides: Partial<Credentials> = {}): Promise<Credentials> {
  const creds = newCredentials(overrides);
  await openClient(page, url);
  await submitRegistration(page, creds);
  await page.waitForSelector('#inp-company');
  const promoted = promotedAtRegistration.get(new URL(url).origin);
  if (promoted?.names.has(creds.username.toLowerCase())) await promoteAdmin(promoted, creds.username);
  await page.fill('#inp-company', creds.company);
  await page.click('#btn-create-company');
  await page.waitForSelector('.main-layout');
  return creds;
}

/** Signs in through the login tab of the current page (opening the client first unless `url` is null); waits for the main layout. */
export async function login(page: Page, url: string | null, creds: Pick<Credentials, 'email' | 'password'>): Promise<void> {
  if (url !== null) await openClient(page, url);
  await page.click('.login-tab[data-tab="login"]');
  await page.fill('#inp-user', creds.email);
  await page.fill('#inp-pass', creds.password);
  await page.click('#btn-login');
  await page.waitForSelector('.main-layout');
}

function debugSource(expr: string | ((vx: any) => unknown)): string {
  const body = typeof expr === 'function' ? `(${expr.toString()})(vx)` : `(${expr})`;
  return `(() => { const vx = window.vxDebug; if (!vx) throw new Error('window.vxDebug is missing: not a test build'); return ${body}; })()`;
}

/** Evaluates an expression (or a function of `vx`) over `window.vxDebug` in the page. */
export function debug<T = unknown>(page: Page, expr: string | ((vx: any) => T)): Promise<T> {
  return page.evaluate(debugSource(expr)) as Promise<T>;
}

/** Waits until a `vx` expression is truthy in the page. */
export async function waitForDebug(page: Page, expr: string | ((vx: any) => unknown), timeout = 15_000): Promise<void> {
  await page.waitForFunction(debugSource(expr), undefined, { timeout });
}

/** What the star-system view looks like: lights, visibility of orbits, rings and planets, the open surface. */
export interface ViewLook {
  ambient: number;
  star: number;
  key: boolean | null;
  orbits: boolean;
  rings: boolean;
  shown: string[];
  active: string | null;
}

/** The expression over `vx` that reads a `ViewLook` (for `debug` in either engine). */
export const VIEW_LOOK = `(() => {
  const { RenderContext: rc, SystemObjects: so } = vx.system;
  return {
    ambient: rc.ambientLight.intensity,
    star: rc.starLight.intensity,
    key: rc.surfaceKeyLight ? rc.surfaceKeyLight.visible : null,
    orbits: so.orbitalRingObjects.every((o) => o.visible),
    rings: so.planetRingObjects.every((o) => o.visible),
    shown: so.planetObjects.filter((po) => po.mesh.visible).map((po) => String(po.planet.id)),
    active: vx.SurfaceState.activePlanetId === null ? null : String(vx.SurfaceState.activePlanetId),
  };
})()`;

/** The expression over `vx` that holds once the star-system view is built, its pictures have arrived and the market station is in. */
export const SYSTEM_READY = `vx.system?.RenderContext.animId !== null &&
  vx.system.SystemObjects.planetObjects.length > 0 &&
  vx.system.SystemObjects.galacticMarketObject !== null &&
  vx.system.texturesReady()`;
