/**
 * The desktop host's engine of the driver-neutral layer: the real host program, carrying the
 * test build of the client, driven through WebKitGTK's WebDriver (Debian's webkit2gtk-driver).
 *
 * One engine per test file: its own Xvfb display, one WebKitWebDriver on a free 127.0.0.1 port,
 * and one WebDriver session, in which WebKitWebDriver starts the host with `--automation` (the
 * only argument it is given). Its tabs are that one window, one after the other; closing a tab
 * empties the page's storage, so the next tab starts like a first start.
 *
 * Env: VEXMOOR_HOST_BINARY (default <repo>/build/host/vexmoor-e2e: the host whose table holds the
 * test build, made by scripts/build.sh), VEXMOOR_WEBDRIVER (default WebKitWebDriver on PATH),
 * VEXMOOR_E2E_LOG=1 (echo the driver's and the host's output).
 *
 * Why selenium-webdriver: a plain W3C WebDriver client (keys, pointer actions, scripts,
 * screenshots) with few dependencies; it never starts a browser or downloads a driver of its own
 * when it is given the address of a running driver, which is all this needs.
 */
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Readable } from 'node:stream';
import { By, Capabilities, Key, Origin, WebDriver, error, type WebElement } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http';
import { freePort, repoRoot } from './service';
import { DEFAULT_TIMEOUT, DRAW_FOR_PICTURE, RECORDER, displayedSource, pollUntil, sleep, startWithRetry, type Engine, type Size, type Tab } from './tab';

export function hostBinary(): string {
  return resolve(process.env.VEXMOOR_HOST_BINARY || join(repoRoot, 'build/host/vexmoor-e2e'));
}

/** The address of the test build inside the host, told which service to talk to. */
export function hostAppUrl(serviceUrl: string): string {
  return `vexmoor://app/index.html?vxService=${encodeURIComponent(serviceUrl)}`;
}

const KEYS: Record<string, string> = {
  Escape: Key.ESCAPE,
  Enter: Key.ENTER,
  Tab: Key.TAB,
  Backspace: Key.BACK_SPACE,
  Delete: Key.DELETE,
  ArrowLeft: Key.ARROW_LEFT,
  ArrowRight: Key.ARROW_RIGHT,
  ArrowUp: Key.ARROW_UP,
  ArrowDown: Key.ARROW_DOWN,
  End: Key.END,
};

function keyOf(name: string): string {
  const key = KEYS[name] ?? (name.length === 1 ? name : undefined);
  if (key === undefined) throw new Error(`no key named "${name}" in the host engine`);
  return key;
}

interface Proc {
  child: ChildProcess;
  exited: Promise<void>;
}

function startProcess(command: string, args: string[], env: NodeJS.ProcessEnv, log: (chunk: Buffer) => void, extraFd = false): Proc {
  const child = spawn(command, args, {
    env,
    detached: true, // its own process group: stopping it ends what it started too
    stdio: extraFd ? ['ignore', 'pipe', 'pipe', 'pipe'] : ['ignore', 'pipe', 'pipe'],
  });
  child.stdout?.on('data', log);
  child.stderr?.on('data', log);
  const exited = new Promise<void>((done) => child.once('exit', () => done()));
  child.once('error', (err) => log(Buffer.from(`${command}: ${err.message}\n`)));
  return { child, exited };
}

async function stopProcess(proc: Proc | undefined): Promise<void> {
  if (!proc || proc.child.pid === undefined || proc.child.exitCode !== null) return;
  const group = -proc.child.pid;
  try {
    process.kill(group, 'SIGTERM');
  } catch {
    return;
  }
  const gone = await Promise.race([proc.exited.then(() => true), sleep(5000).then(() => false)]);
  if (!gone) {
    try {
      process.kill(group, 'SIGKILL');
    } catch {
      // already gone
    }
    await proc.exited;
  }
}

/** Starts Xvfb on the first free display number and returns that number. */
async function startDisplay(size: Size, log: (chunk: Buffer) => void): Promise<{ proc: Proc; display: string }> {
  const proc = startProcess(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', `${size.width}x${size.height}x24`, '-nolisten', 'tcp', '-noreset'],
    process.env,
    log,
    true,
  );
  const fd = proc.child.stdio[3] as Readable;
  const number = await new Promise<string>((done, fail) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error('Xvfb did not report its display within 20 s')), 20_000);
    fd.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes('\n')) {
        clearTimeout(timer);
        done(text.trim());
      }
    });
    proc.child.once('exit', () => {
      clearTimeout(timer);
      fail(new Error('Xvfb exited at start (is the xvfb package installed?)'));
    });
  });
  return { proc, display: `:${number}` };
}

/** A WebDriver command that has not answered by then is reported, naming it, instead of hanging the test. */
const COMMAND_TIMEOUT = 90_000;

// WebKit takes a screenshot from the next frame it composes; without a GPU (the DMA-BUF renderer
// off) a page where nothing moves composes no frame and the screenshot waits forever. A pixel
// in a corner changes by an invisible step each frame while a screenshot is taken. A frozen 3D
// view is drawn in each of those frames too: the frame WebKit takes shows a WebGL canvas only
// when it was drawn for that frame, so a view drawn once before the screenshot came out black.
const PAINT_NUDGE_START = `(() => {
  if (window.__vxPaintNudge) return;
  const dot = document.createElement('div');
  dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
  document.documentElement.append(dot);
  let on = false;
  const step = () => {
    on = !on;
    dot.style.background = on ? 'rgba(0,0,0,0.004)' : 'rgba(0,0,0,0)';
    ${DRAW_FOR_PICTURE};
    window.__vxPaintNudge.frame = requestAnimationFrame(step);
  };
  window.__vxPaintNudge = { dot, frame: requestAnimationFrame(step) };
})()`;
const PAINT_NUDGE_STOP = `(() => {
  const nudge = window.__vxPaintNudge;
  if (!nudge) return;
  cancelAnimationFrame(nudge.frame);
  nudge.dot.remove();
  delete window.__vxPaintNudge;
})()`;

function answer<T>(what: string, command: Promise<T>, timeout = COMMAND_TIMEOUT): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const late = new Promise<never>((_, fail) => {
    timer = setTimeout(() => fail(new Error(`the host did not answer "${what}" within ${timeout / 1000} s`)), timeout);
  });
  return Promise.race([command, late]).finally(() => clearTimeout(timer));
}

class HostTab implements Tab {
  readonly engine = 'host' as const;
  closed = false;
  constructor(private readonly driver: WebDriver) {}

  private script<T>(source: string, ...args: unknown[]): Promise<T> {
    return answer(source.length > 80 ? `${source.slice(0, 77)}...` : source, this.driver.executeScript(source, ...args) as Promise<T>);
  }

  async goto(url: string): Promise<void> {
    await answer(`open ${url}`, this.driver.get(url));
    await this.script(`${RECORDER};`);
  }

  async reload(): Promise<void> {
    await answer('reload', this.driver.navigate().refresh());
    await this.script(`${RECORDER};`);
  }

  evaluate<T, A = undefined>(script: string | ((arg: A) => T | Promise<T>), arg?: A): Promise<T> {
    if (typeof script === 'string') return this.script<T>(`return (${script});`);
    return this.script<T>(`return (${script.toString()}).apply(null, arguments);`, arg);
  }

  private async displayed(selector: string): Promise<WebElement> {
    await pollUntil(() => this.script(`return ${displayedSource(selector)};`), `"${selector}" to be displayed`);
    return answer(`find ${selector}`, this.driver.findElement(By.css(selector)));
  }

  async click(selector: string): Promise<void> {
    const element = await this.displayed(selector);
    try {
      await answer(`click ${selector}`, element.click());
    } catch (err) {
      // WebKit's driver now and then fails a click with an "unknown error" that says nothing while
      // the page is busy (seen once in the admin journey on a loaded machine): one more try, on
      // the element as it is then displayed. Any other failure stands.
      if (!(err instanceof error.WebDriverError) || err.message !== '' || err.name !== 'WebDriverError') throw err;
      console.warn(`the host failed a click on ${selector} without a message; clicking once more`);
      await sleep(500);
      const again = await this.displayed(selector);
      await answer(`click ${selector} (second try)`, again.click());
    }
  }

  async fill(selector: string, text: string): Promise<void> {
    const field = await this.displayed(selector);
    await answer(`clear ${selector}`, field.clear());
    if (text) await answer(`type into ${selector}`, field.sendKeys(text));
  }

  async type(selector: string, text: string): Promise<void> {
    const field = await this.displayed(selector);
    await answer(`type into ${selector}`, field.sendKeys(Key.END, text));
  }

  async select(selector: string, value: string): Promise<void> {
    await this.displayed(selector);
    const option = `${selector} option[value=${JSON.stringify(value)}]`;
    await answer(`choose ${option}`, this.driver.findElement(By.css(option)).then((o) => o.click()));
  }

  async press(key: string, selector?: string): Promise<void> {
    const k = keyOf(key);
    if (selector) {
      const element = await this.displayed(selector);
      await answer(`press ${key} in ${selector}`, element.sendKeys(k));
      return;
    }
    await answer(`press ${key}`, this.driver.actions().keyDown(k).keyUp(k).perform());
  }

  async mouseMove(x: number, y: number): Promise<void> {
    const at = { x: Math.round(x), y: Math.round(y) };
    await answer(`move the mouse to ${at.x},${at.y}`, this.driver.actions().move({ ...at, origin: Origin.VIEWPORT }).perform());
  }

  async mouseDown(): Promise<void> {
    await answer('press the mouse button', this.driver.actions().press().perform());
  }

  async mouseUp(): Promise<void> {
    await answer('release the mouse button', this.driver.actions().release().perform());
  }

  async screenshot(): Promise<Buffer> {
    await this.script(PAINT_NUDGE_START);
    try {
      return Buffer.from(await answer('screenshot', this.driver.takeScreenshot(), 2 * COMMAND_TIMEOUT), 'base64');
    } finally {
      await this.script(PAINT_NUDGE_STOP);
    }
  }

  async setSize(size: Size): Promise<void> {
    const window = this.driver.manage().window();
    const viewport = () => this.script<number[]>('return [innerWidth, innerHeight];');
    // the window's frame may add to the viewport: set, measure, correct
    for (let attempt = 0; attempt < 3; attempt++) {
      const inner = await viewport();
      if (inner[0] === size.width && inner[1] === size.height) return;
      const outer = await answer('window size', window.getRect());
      await answer('resize the window', window.setRect({ width: outer.width + size.width - inner[0], height: outer.height + size.height - inner[1] }));
      await pollUntil(
        async () => {
          const now = await viewport();
          return now[0] !== inner[0] || now[1] !== inner[1];
        },
        'the viewport to change size',
        5000,
      ).catch(() => undefined);
    }
    const inner = await viewport();
    if (inner[0] !== size.width || inner[1] !== size.height) {
      throw new Error(`the host's viewport is ${inner[0]}x${inner[1]}, not ${size.width}x${size.height}`);
    }
  }

  async close(): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    // the next tab's first step loads a page, which ends this one's timers and connections
    await this.script('try { localStorage.clear(); sessionStorage.clear(); } catch (e) {}');
  }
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
      driverProc = startProcess(process.env.VEXMOOR_WEBDRIVER || 'WebKitWebDriver', [`--port=${port}`], env, keep);
      const driverUrl = `http://127.0.0.1:${port}`;
      await pollUntil(
        async () => {
          if (driverProc!.child.exitCode !== null) throw new Error('WebKitWebDriver exited (is webkit2gtk-driver installed? scripts/setup.sh installs it)');
          const answer = await fetch(`${driverUrl}/status`);
          return answer.ok;
        },
        'WebKitWebDriver to answer',
        30_000,
      );
      const capabilities = new Capabilities({
        pageLoadStrategy: 'normal',
        timeouts: { script: 5 * DEFAULT_TIMEOUT, pageLoad: 2 * DEFAULT_TIMEOUT, implicit: 0 },
        'webkitgtk:browserOptions': { binary, args: ['--automation'] },
      });
      driver = WebDriver.createSession(new Executor(new HttpClient(driverUrl)), capabilities);
      await driver.getSession();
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
