// The host engine's tab: the host's one window driven through WebKitGTK's WebDriver
// (selenium-webdriver as a plain W3C client). Every command that does not answer in time is
// reported by name instead of hanging the test.
import { By, Key, Origin, type WebDriver, error, type WebElement } from 'selenium-webdriver';
import { DRAW_FOR_PICTURE, RECORDER, displayedSource, pollUntil, sleep, type Size, type Tab } from './tab';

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

export class HostTab implements Tab {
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
