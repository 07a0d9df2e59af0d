// A Chromium page (playwright-core) seen as a driver-neutral `Tab`: the Chromium engine's tabs,
// and the page tests' way to the steps written once over a tab (player.ts).
import type { Page } from 'playwright-core';
import { DEFAULT_TIMEOUT, DRAW_FOR_PICTURE, RECORDER, type Size, type Tab } from './tab';

export class ChromiumTab implements Tab {
  readonly engine = 'chromium' as const;
  /** `record`: install the recorder after each load (the journeys read it; a plain page test may not want it). */
  constructor(
    readonly page: Page,
    private readonly record = true,
  ) {}

  async goto(url: string): Promise<void> {
    await this.page.goto(url, { waitUntil: 'domcontentloaded' });
    if (this.record) await this.page.evaluate(RECORDER);
  }

  async reload(): Promise<void> {
    await this.page.reload({ waitUntil: 'domcontentloaded' });
    if (this.record) await this.page.evaluate(RECORDER);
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

/** A page test's page as a tab, without the recorder (the page's own events are there to read). */
export function pageTab(page: Page): Tab {
  return new ChromiumTab(page, false);
}
