/**
 * The driver-neutral layer of the browser tests: one `Tab` (a page in one engine) with the few
 * things a player does (open, click, type, keys, pointer) and what a test reads (evaluate,
 * screenshot). Two engines implement it: Chromium through playwright-core (`engine-chromium.ts`)
 * and the desktop host's WebKitGTK through WebDriver (`engine-host.ts`). A journey written
 * against `Tab` runs in both; everything a test observes beyond the screen (console lines,
 * WebSocket frames, dialogs) is recorded inside the page by `RECORDER`, the same way in both.
 */
import { appendFileSync, mkdirSync } from 'node:fs';
import { dirname } from 'node:path';

export type EngineName = 'chromium' | 'host';

export interface Size {
  width: number;
  height: number;
}

export interface Tab {
  readonly engine: EngineName;
  /** Loads an address and waits for DOMContentLoaded (not for the load event: it also waits for the web fonts, which may be unreachable); then installs the recorder. */
  goto(url: string): Promise<void>;
  /** Reloads the page like `goto`. */
  reload(): Promise<void>;
  /**
   * Evaluates an expression (a string) or calls a function with one JSON-serialisable argument
   * in the page; a promise is awaited. Functions are sent as source text: they may use only
   * their argument and the page's globals.
   */
  evaluate<T, A = undefined>(script: string | ((arg: A) => T | Promise<T>), arg?: A): Promise<T>;
  /** Waits until an element matches and is displayed, then clicks its centre with the mouse. */
  click(selector: string): Promise<void>;
  /** Empties a text field and types `text` into it, key by key. */
  fill(selector: string, text: string): Promise<void>;
  /** Types `text` at the end of a text field. */
  type(selector: string, text: string): Promise<void>;
  /** Chooses the option with this value in a select element, as a player would. */
  select(selector: string, value: string): Promise<void>;
  /** Presses and releases one key ("Escape", "Enter", "Tab", "Backspace", "1", "a", ...), in the element `selector` when given, else wherever the focus is. */
  press(key: string, selector?: string): Promise<void>;
  /** The mouse, in CSS pixels of the viewport. */
  mouseMove(x: number, y: number): Promise<void>;
  mouseDown(): Promise<void>;
  mouseUp(): Promise<void>;
  /** A PNG of the viewport. */
  screenshot(): Promise<Buffer>;
  /** Makes the viewport this size. */
  setSize(size: Size): Promise<void>;
  /** Ends the tab; the next tab of the engine starts with empty storage. */
  close(): Promise<void>;
}

export interface Engine {
  readonly name: EngineName;
  /** A tab with empty storage, its viewport `size` (1280 x 800 unless told). */
  newTab(size?: Size): Promise<Tab>;
  /** Where this engine loads the client that talks to the service at `serviceUrl`. */
  appUrl(serviceUrl: string): string;
  close(): Promise<void>;
}

/** Generous: both engines draw WebGL in software and the machines are shared. */
export const DEFAULT_TIMEOUT = 60_000;

/**
 * Run before every picture: a page whose 3D view is frozen (drawn only on demand) draws one
 * frame of it, so the picture shows the view as it is now. Elsewhere it does nothing.
 */
export const DRAW_FOR_PICTURE = `(() => {
  if (!/[?&]vxView=frozen(&|$)/.test(location.search)) return;
  const system = window.vxDebug && window.vxDebug.system;
  if (system && system.RenderContext.animId !== null) system.drawScene();
})()`;

export const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/**
 * Runs a start-up step (a service, a browser, a display with its driver), and once more when the
 * first attempt fails: a process that does not come up on a loaded machine is not a fault of the
 * game. The failed attempt is logged on standard error and, when the test command names a file
 * in VEXMOOR_RETRY_LOG, listed there so that its summary shows it. `start` must clean up after
 * itself when it fails; a second failure is thrown as it is.
 */
export async function startWithRetry<T>(what: string, start: () => Promise<T>): Promise<T> {
  try {
    return await start();
  } catch (err) {
    const reason = (err instanceof Error ? err.message : String(err)).split('\n')[0];
    const line = `${what} failed to start (${reason}); starting it once more`;
    process.stderr.write(`vexmoor e2e: ${line}\n`);
    noteRetry(`start-up: ${line}`);
    return await start();
  }
}

/** Adds one line to the test command's list of retries (VEXMOOR_RETRY_LOG), when it keeps one. */
export function noteRetry(line: string): void {
  const file = process.env.VEXMOOR_RETRY_LOG;
  if (!file) return;
  try {
    mkdirSync(dirname(file), { recursive: true });
    appendFileSync(file, `${line.replace(/\s*\n\s*/g, ' ')}\n`);
  } catch {
    // the list is a report: a test never fails for it
  }
}

/** Calls `probe` until it gives a truthy value, or fails after `timeout` ms saying what was awaited. */
export async function pollUntil<T>(probe: () => Promise<T>, what: string, timeout = DEFAULT_TIMEOUT, interval = 100): Promise<T> {
  const deadline = Date.now() + timeout;
  let lastError: unknown;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
      lastError = undefined;
    } catch (err) {
      lastError = err;
    }
    if (Date.now() > deadline) {
      const why = lastError instanceof Error ? `: ${lastError.message}` : '';
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${why}`);
    }
    await sleep(interval);
  }
}

/** Source of a script that tells whether `selector` matches a displayed element. */
export function displayedSource(selector: string): string {
  return `(() => {
    const el = document.querySelector(${JSON.stringify(selector)});
    if (!el) return false;
    const style = getComputedStyle(el);
    return style.visibility !== 'hidden' && el.getClientRects().length > 0;
  })()`;
}

/**
 * Installed in the page after every load (idempotent): records console lines ("log: …",
 * "warning: …", "error: …", "pageerror: …"), the WebSockets the page opens from then on with
 * the text frames sent and received, every alert and confirm call with the answer once it is
 * given (a host may answer a confirmation later, through a promise), and every fetch at the
 * moment it is sent ("METHOD path", so a check right after a click sees a request still on its
 * way). The page's own code is unaware of it: the originals still run.
 */
export const RECORDER = `(() => {
  if (window.__vxRecorder) return;
  const rec = { console: [], sockets: [], dialogs: [], answers: [], requests: [] };
  Object.defineProperty(window, '__vxRecorder', { value: rec, enumerable: false });
  const text = (args) => Array.from(args, (a) => (typeof a === 'string' ? a : a instanceof Error ? a.message : String(a))).join(' ');
  for (const [level, type] of [['log', 'log'], ['info', 'info'], ['warn', 'warning'], ['error', 'error']]) {
    const original = console[level];
    console[level] = function () {
      rec.console.push(type + ': ' + text(arguments));
      return original.apply(this, arguments);
    };
  }
  window.addEventListener('error', (e) => rec.console.push('pageerror: ' + e.message));
  window.addEventListener('unhandledrejection', (e) => rec.console.push('pageerror: ' + text([e.reason])));
  for (const name of ['alert', 'confirm']) {
    const original = window[name];
    window[name] = function () {
      rec.dialogs.push(name + ': ' + text(arguments));
      const answer = original.apply(this, arguments);
      if (answer && typeof answer.then === 'function') answer.then((a) => rec.answers.push(a), () => rec.answers.push(null));
      else rec.answers.push(answer === undefined ? null : answer);
      return answer;
    };
  }
  const fetchOriginal = window.fetch;
  window.fetch = function (input, init) {
    const url = new URL(input instanceof Request ? input.url : String(input), location.href);
    const method = ((init && init.method) || (input instanceof Request ? input.method : 'GET')).toUpperCase();
    rec.requests.push(method + ' ' + url.pathname + url.search);
    return fetchOriginal.apply(this, arguments);
  };
  const proto = WebSocket.prototype;
  const track = (ws) => {
    if (!ws.__vxTrack) {
      Object.defineProperty(ws, '__vxTrack', { value: { sent: [], received: [] }, enumerable: false });
      rec.sockets.push(ws);
    }
    return ws.__vxTrack;
  };
  const send = proto.send;
  proto.send = function (data) {
    track(this).sent.push(String(data));
    return send.call(this, data);
  };
  const onmessage = Object.getOwnPropertyDescriptor(proto, 'onmessage');
  Object.defineProperty(proto, 'onmessage', {
    configurable: true,
    enumerable: onmessage.enumerable,
    get() { return onmessage.get.call(this); },
    set(fn) {
      const t = track(this);
      onmessage.set.call(this, typeof fn === 'function' ? function (ev) { t.received.push(String(ev.data)); return fn.call(this, ev); } : fn);
    },
  });
  const onopen = Object.getOwnPropertyDescriptor(proto, 'onopen');
  Object.defineProperty(proto, 'onopen', {
    configurable: true,
    enumerable: onopen.enumerable,
    get() { return onopen.get.call(this); },
    set(fn) { track(this); onopen.set.call(this, fn); },
  });
})()`;

export interface RecordedSocket {
  url: string;
  /** Connecting or open (not closing or closed). */
  open: boolean;
  sent: string[];
  received: string[];
}

export interface Recording {
  console: string[];
  sockets: RecordedSocket[];
  dialogs: string[];
  /** The answers given to those dialogs so far, in order (null for an alert or a failed answer). */
  answers: unknown[];
  /** Every fetch the page sent since the recorder was installed: "POST /api/auth/login". */
  requests: string[];
}

/** Reads what the recorder saw since the last load (nothing when it is not installed). */
export const READ_RECORDING = `(() => {
  const rec = window.__vxRecorder;
  if (!rec) return { console: [], sockets: [], dialogs: [], answers: [], requests: [] };
  return {
    console: rec.console.slice(),
    dialogs: rec.dialogs.slice(),
    answers: rec.answers.slice(),
    requests: rec.requests.slice(),
    sockets: rec.sockets.map((ws) => ({ url: ws.url, open: ws.readyState <= 1, sent: ws.__vxTrack.sent.slice(), received: ws.__vxTrack.received.slice() })),
  };
})()`;
