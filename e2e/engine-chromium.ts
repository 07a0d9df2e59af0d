// The Chromium engine of the driver-neutral layer: Debian's Chromium through playwright-core,
// one browser per test file, one fresh browser context per tab.
import { launchBrowser, newPage, type Browser, type Page } from './harness';
import { DEFAULT_TIMEOUT, DRAW_FOR_PICTURE, RECORDER, type Engine, type Size, type Tab } from './tab';

class ChromiumTab implements Tab {
  readonly engine = 'chromium' as const;
  constructor(readonly page: Page) {}

  async goto(url: string): Promise<void> {
    await this.page.goto(url, { waitUntil: 'domcontentloaded' });
    await this.page.evaluate(RECORDER);
  }

  async reload(): Promise<void> {
    await this.page.reload({ waitUntil: 'domcontentloaded' });
    await this.page.evaluate(RECORDER);
  }

  evaluate<T, A = undefined>(script: string | ((arg: A) => T | Promise<T>), arg?: A): Promise<T> {
    if (typeof script === 'string') return this.page.evaluate(script) as Promise<T>;
    return this.page.evaluate(script as (arg: unknown) => T | Promise<T>, arg as unknown) as Promise<T>;
  }

  async click(selector: string): Promise<void> {
    await this.page.click(selector);
  }

  async fill(selector: string, text: string): Promise<void> {
    await this.page.fill(selector, '');
    await this.page.type(selector, text);
  }

  async type(selector: string, text: string): Promise<void> {
    await this.page.focus(selector);
    // the caret at the end (fields without a text selection, such as numbers, keep theirs)
    await this.page.evaluate(`(() => { const f = document.activeElement; try { f.setSelectionRange(f.value.length, f.value.length); } catch (e) {} })()`);
    await this.page.keyboard.type(text);
  }

  async select(selector: string, value: string): Promise<void> {
    await this.page.selectOption(selector, value);
  }

  async press(key: string, selector?: string): Promise<void> {
    if (selector) await this.page.press(selector, key);
    else await this.page.keyboard.press(key);
  }

  async mouseMove(x: number, y: number): Promise<void> {
    await this.page.mouse.move(x, y);
  }

  async mouseDown(): Promise<void> {
    await this.page.mouse.down();
  }

  async mouseUp(): Promise<void> {
    await this.page.mouse.up();
  }

  async screenshot(): Promise<Buffer> {
    await this.page.evaluate(DRAW_FOR_PICTURE);
    return this.page.screenshot({ type: 'png', timeout: 2 * DEFAULT_TIMEOUT });
  }

  async setSize(size: Size): Promise<void> {
    await this.page.setViewportSize(size);
  }

  async close(): Promise<void> {
    await this.page.context().close();
  }
}

export interface ChromiumEngineOptions {
  /** How alert and confirm are answered, as the host answers them in the tests (VEXMOOR_TEST_DIALOGS). */
  dialogs?: 'accept' | 'dismiss';
}

export async function chromiumEngine(options: ChromiumEngineOptions = {}): Promise<Engine> {
  const browser: Browser = await launchBrowser();
  const accept = (options.dialogs ?? 'accept') === 'accept';
  return {
    name: 'chromium',
    async newTab(size?: Size) {
      const page = await newPage(browser, size);
      // in place before the page's own scripts run, so that nothing the page does early is missed
      await page.addInitScript(RECORDER);
      page.on('dialog', (dialog) => void (accept ? dialog.accept() : dialog.dismiss()));
      return new ChromiumTab(page);
    },
    appUrl: (serviceUrl) => `${serviceUrl}/`,
    close: () => browser.close(),
  };
}
