// The Chromium engine of the driver-neutral layer: Debian's Chromium through playwright-core,
// one browser per test file, one fresh browser context per tab.
import { launchBrowser, newPage, type Browser } from './harness';
import { ChromiumTab } from './chromiumTab';
import { RECORDER, type Engine, type Size } from './tab';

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
