/**
 * The desktop host's engine of the driver-neutral layer: the real host program, carrying the
 * test build of the client, driven through WebKitGTK's WebDriver (Debian's webkit2gtk-driver).
 *
 * One engine per test file: its own Xvfb display, one WebKitWebDriver on a free 127.0.0.1 port,
 * and one WebDriver session, in which WebKitWebDriver starts the host with `--automation` (the
 * only argument it is given). Its tabs are that one window, one after the other; closing a tab
 * empties the page's storage, so the next tab starts like a first start.
 * The parts: processGroup.ts (helper processes), xvfb.ts (the display), webkitDriver.ts (the
 * driver and its session), hostTab.ts (the tab); this file puts them together.
 *
 * Env: VEXMOOR_HOST_BINARY (default <repo>/build/host/vexmoor-e2e: the host whose table holds the
 * test build, made by scripts/build.sh), VEXMOOR_WEBDRIVER (default WebKitWebDriver on PATH),
 * VEXMOOR_E2E_LOG=1 (echo the driver's and the host's output).
 *
 * Why selenium-webdriver: a plain W3C WebDriver client (keys, pointer actions, scripts,
 * screenshots) with few dependencies; it never starts a browser or downloads a driver of its own
 * when it is given the address of a running driver, which is all this needs.
 */
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { WebDriver } from 'selenium-webdriver';
import { HostTab } from './hostTab';
import { stopProcess, type Proc } from './processGroup';
import { freePort, repoRoot } from './service';
import { startWithRetry, type Engine, type Size } from './tab';
import { startWebKitDriver } from './webkitDriver';
import { startDisplay } from './xvfb';

export function hostBinary(): string {
  return resolve(process.env.VEXMOOR_HOST_BINARY || join(repoRoot, 'build/host/vexmoor-e2e'));
}

/** The address of the test build inside the host, told which service to talk to. */
export function hostAppUrl(serviceUrl: string): string {
  return `vexmoor://app/index.html?vxService=${encodeURIComponent(serviceUrl)}`;
}

export interface HostEngineOptions {
  /** How the host answers confirmations (VEXMOOR_TEST_DIALOGS); dialogs are never shown. */
  dialogs?: 'accept' | 'dismiss';
  /** The screen of the virtual display; the window fills it at start. */
  screen?: Size;
}

export async function hostEngine(options: HostEngineOptions = {}): Promise<Engine> {
  const binary = hostBinary();
  if (!existsSync(binary)) {
    throw new Error(`no host program at ${binary}: run scripts/build.sh (it builds build/host/vexmoor-e2e, the host carrying the test build) or set VEXMOOR_HOST_BINARY`);
  }
  let log = '';
  const keep = (chunk: Buffer) => {
    log = (log + chunk.toString()).slice(-20_000);
    if (process.env.VEXMOOR_E2E_LOG) process.stderr.write(chunk);
  };
  let home = '';
  let display: Proc | undefined;
  let driverProc: Proc | undefined;
  let driver: WebDriver | undefined;
  const cleanUp = async () => {
    if (driver) await driver.quit().catch(() => undefined);
    await stopProcess(driverProc);
    await stopProcess(display);
    if (home) rmSync(home, { recursive: true, force: true });
    driver = undefined;
    driverProc = undefined;
    display = undefined;
  };

  // Xvfb, the driver and the session: the parts that may not come up on a loaded machine
  const start = async (): Promise<WebDriver> => {
    log = '';
    home = mkdtempSync(join(tmpdir(), 'vexmoor-host-e2e-'));
    const runtimeDir = join(home, 'runtime');
    mkdirSync(runtimeDir, { mode: 0o700 });
    try {
      const screen = options.screen ?? { width: 1280, height: 800 };
      const x = await startDisplay(screen, keep);
      display = x.proc;
      const port = await freePort();
      const env: NodeJS.ProcessEnv = {
        ...process.env,
        DISPLAY: x.display,
        XDG_DATA_HOME: join(home, 'data'),
        XDG_CACHE_HOME: join(home, 'cache'),
        XDG_CONFIG_HOME: join(home, 'config'),
        XDG_RUNTIME_DIR: runtimeDir,
        VEXMOOR_TEST_DIALOGS: options.dialogs ?? 'accept',
        NO_AT_BRIDGE: '1',
      };
      delete env.WAYLAND_DISPLAY;
      const started = await startWebKitDriver({ port, env, binary, log: keep });
      driverProc = started.proc;
      driver = started.driver;
      return driver;
    } catch (err) {
      await cleanUp();
      throw new Error(`the host engine did not start: ${(err as Error).message}\n${log}`);
    }
  };
  const session = await startWithRetry('the desktop host (Xvfb, WebKitWebDriver and its session)', start);

  let current: HostTab | null = null;
  return {
    name: 'host',
    async newTab(size?: Size) {
      // one window: a tab left open (its test failed or timed out) is closed first
      if (current && !current.closed) await current.close().catch(() => undefined);
      const tab = new HostTab(session);
      current = tab;
      try {
        await tab.setSize(size ?? { width: 1280, height: 800 });
      } catch (err) {
        await tab.close().catch(() => undefined);
        throw err;
      }
      return tab;
    },
    appUrl: hostAppUrl,
    async close() {
      await cleanUp();
    },
  };
}
