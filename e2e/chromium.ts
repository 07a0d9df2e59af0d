// Debian's Chromium through playwright-core, for the Chromium engine, the harness and the
// global setup's first check. Env: VEXMOOR_CHROMIUM (default /usr/bin/chromium).
import { chromium, type Browser } from 'playwright-core';
import { startWithRetry } from './tab';

export const CHROMIUM_ARGS = [
  '--enable-unsafe-swiftshader',
  '--no-sandbox',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--use-angle=swiftshader',
];

export function launchBrowser(): Promise<Browser> {
  return startWithRetry('Chromium', () =>
    chromium.launch({
      executablePath: process.env.VEXMOOR_CHROMIUM || '/usr/bin/chromium',
      headless: true,
      args: CHROMIUM_ARGS,
    }),
  );
}
