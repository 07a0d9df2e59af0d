/**
 * Browser-test harness: Debian's Chromium (through playwright-core) against the local game
 * service, which serves the test build of the client (the service's side is in service.ts).
 *
 * - `useServiceAndBrowser(options, page)` at a file's top level: the file's service and one
 *   browser. Without service options the file uses the service the global setup started for the
 *   whole run (globalSetup.ts; unique names keep the files apart); with any option (`tickMs`,
 *   `admins`, `args`, `own: true` for a file that stops or restarts it) the file gets a service
 *   of its own on a free 127.0.0.1 port with a fresh temporary data folder. `page` sets how the
 *   file's pages open the client: `signIn` ('api', the default: a new player is registered and
 *   its company founded through REST, and its token is in local storage before the client's
 *   first load; 'screens' when the sign-in screens are under test), `flights` ('fast', the
 *   default: every camera flight lands in about 15 frames; 'real' for files that study
 *   flights) and `view` ('drawn', the default; 'frozen' for files that read the scene rather
 *   than watch it: it is drawn only when a test asks, `debug(page, 'vx.system.drawScene()')`;
 *   a picture draws one frame first, and a test that counts the renderer's resources draws
 *   each build it counts, since a build reaches the GPU only when drawn). Every page paints a
 *   new sky's nebulae in its first frame (`vxNebulae=now`).
 * - `newPage(browser)` per test: a fresh browser context, 1280x800 unless told otherwise; close
 *   it with `page.context().close()`. `consoleLines(page)` lists what the page wrote to its
 *   console. `withPage(browser, run, { size, timeout })` runs a test's body in a new page and
 *   closes it afterwards.
 * - The player's steps are written once over the driver-neutral tab (player.ts); here they take
 *   a page. `registerAndFound(page, url)` gives a new player with a company (as `signIn` says)
 *   and waits for the main layout; it returns the credentials. `login(page, url, creds)` signs
 *   in through the login tab and waits for the main layout. `openClient(page, url)` opens the
 *   client with the file's switches.
 * - `debug(page, expr)` evaluates an expression over `window.vxDebug` (test builds only) named
 *   `vx`, e.g. `debug(page, 'vx.SessionState.isAdminSession')`; `waitForDebug` polls one until
 *   it is truthy. `markerPixel(page, facilityId)` is where a player aims at a building.
 *
 * Typical file:
 *   const env = useServiceAndBrowser();
 *   test('...', () => withPage(env.browser, async (page) => { await registerAndFound(page, env.service.url); ... }));
 *
 * Env: see service.ts; VEXMOOR_CHROMIUM (browser, default /usr/bin/chromium-headless-shell).
 */
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import type { LaunchOptions } from './chromium';
import { DRAW_FOR_PICTURE } from './tab';
import { pageTab } from './chromiumTab';
import * as steps from './player';
import { afterAll, beforeAll, inject } from 'vitest';
import {
  DEFAULT_SWITCHES,
  clientAddress,
  needsOwnService,
  repoRoot,
  sharedServiceHandle,
  startService,
  type Credentials,
  type PageSwitches,
  type ServiceHandle,
  type ServiceOptions,
  type SharedServiceInfo,
} from './service';

export type { Browser, Page } from 'playwright-core';
export {
  clientDir,
  newCredentials,
  promoteAdmin,
  repoRoot,
  serviceApi,
  startService,
  type Credentials,
  type PageSwitches,
  type ServiceHandle,
  type ServiceOptions,
} from './service';

declare module 'vitest' {
  export interface ProvidedContext {
    /** The service the global setup started for the files that use the default options. */
    vexmoorService: SharedServiceInfo;
  }
}

/** Starts Debian's Chromium (chromium.ts); playwright-core is loaded by the files that start one, not by the host's. */
export async function launchBrowser(options?: LaunchOptions): Promise<Browser> {
  return (await import('./chromium')).launchBrowser(options);
}

/** The file's service: the shared one when the options ask for nothing and the global setup provided it, else its own. */
export async function fileService(options: ServiceOptions | undefined): Promise<ServiceHandle> {
  if (!needsOwnService(options)) {
    const shared = inject('vexmoorService');
    if (shared) return sharedServiceHandle(shared);
  }
  return startService(options);
}

/** How a file's pages open the client (see the top of this file). */
export interface PageOptions {
  signIn?: 'api' | 'screens';
  flights?: 'fast' | 'real';
  view?: 'drawn' | 'frozen';
}

/** The page options of the running file (each test file runs in a module context of its own). */
const filePage: { signIn: 'api' | 'screens'; switches: PageSwitches } = { signIn: 'api', switches: DEFAULT_SWITCHES };

/** Sets the running file's page options; returns the switches its pages get. */
export function setPageOptions(page: PageOptions): PageSwitches {
  filePage.signIn = page.signIn ?? 'api';
  filePage.switches = {
    ...DEFAULT_SWITCHES,
    flightFrames: page.flights === 'real' ? null : DEFAULT_SWITCHES.flightFrames,
    frozenView: page.view === 'frozen',
  };
  return filePage.switches;
}

/** The client's address on a service (its origin, with or without the final slash) with the file's switches; any other address as given. */
export function appAddress(url: string): string {
  const parsed = new URL(url);
  if ((parsed.pathname !== '/' && parsed.pathname !== '') || parsed.search || parsed.hash) return url;
  return clientAddress(`${parsed.origin}/`, filePage.switches);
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
 * One local service (shared or its own, see the top of this file) and one browser for the test
 * file that calls this at its top level: started before its first test, stopped after its last.
 * Read them from the returned object in tests.
 */
export function useServiceAndBrowser(options: ServiceOptions = {}, page: PageOptions = {}): { readonly service: ServiceHandle; readonly browser: Browser } {
  let service: ServiceHandle | undefined;
  let browser: Browser | undefined;
  setPageOptions(page);
  beforeAll(async () => {
    service = await fileService(options);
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

/** A page in a fresh browser context; its console lines are collected from the start; `page.screenshot` first draws a frozen 3D view. */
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
  // a page whose 3D view is frozen draws one frame of it before each picture of the page
  const picture = page.screenshot.bind(page);
  page.screenshot = async (options) => {
    await page.evaluate(DRAW_FOR_PICTURE);
    return picture(options);
  };
  return page;
}

/**
 * Runs `run` in a new page (`newPage`) and closes its context afterwards, whatever happens.
 * `timeout` is the page's default for its waits (60 s unless told).
 */
export async function withPage(browser: Browser, run: (page: Page) => Promise<void>, options: { size?: { width: number; height: number }; timeout?: number } = {}): Promise<void> {
  const page = await newPage(browser, options.size);
  if (options.timeout !== undefined) page.setDefaultTimeout(options.timeout);
  try {
    await run(page);
  } finally {
    await page.context().close();
  }
}

/** Every console line of the page so far, as "type: text" ("log", "warning", "error", "pageerror"). */
export function consoleLines(page: Page): string[] {
  return consoleByPage.get(page) ?? [];
}

/** Opens the client (with the file's switches when `url` is a service's address) and waits for the sign-in screen (or whatever the client shows first). */
export function openClient(page: Page, url: string): Promise<void> {
  return steps.openApp(pageTab(page), appAddress(url));
}

/** Fills the registration tab and submits it; does not wait for the outcome. */
export function submitRegistration(page: Page, creds: Pick<Credentials, 'username' | 'email' | 'password'>, confirm = creds.password): Promise<void> {
  return steps.submitRegistration(pageTab(page), creds, confirm);
}

/**
 * A new player with a company, signed in, on the main layout: through REST with the token in
 * local storage before the client's first load, or through the registration and company
 * screens in a file that tests them (`signIn: 'screens'`). Returns the credentials.
 */
export function registerAndFound(page: Page, url: string, overrides: Partial<Credentials> = {}): Promise<Credentials> {
  const origin = new URL(url).origin;
  return steps.registerAndFound(pageTab(page), { appUrl: appAddress(url), serviceUrl: origin, storagePage: `${origin}/favicon.svg`, signIn: filePage.signIn }, overrides);
}

/** Signs in through the login tab of the current page (opening the client first unless `url` is null); waits for the main layout. */
export function login(page: Page, url: string | null, creds: Pick<Credentials, 'email' | 'password'>): Promise<void> {
  return steps.login(pageTab(page), url === null ? null : appAddress(url), creds);
}

/** Evaluates an expression (or a function of `vx`) over `window.vxDebug` in the page. */
export function debug<T = unknown>(page: Page, expr: string | ((vx: any) => T)): Promise<T> {
  return steps.debug(pageTab(page), expr);
}

/** Waits until a `vx` expression is truthy in the page. */
export function waitForDebug(page: Page, expr: string | ((vx: any) => unknown), timeout = 15_000): Promise<void> {
  return steps.waitForDebug(pageTab(page), expr, timeout);
}

/** See player.ts. */
export function markerPixel(page: Page, facilityId: string): Promise<{ x: number; y: number }> {
  return steps.markerPixel(pageTab(page), facilityId);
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
    orbits: so.orbitLines === null || so.orbitLines.visible,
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
