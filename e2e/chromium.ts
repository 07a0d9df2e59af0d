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

export interface LaunchOptions {
  /**
   * Who composes the page: 'software' (the default, for tests) lets the CPU put the page
   * together and leaves SwiftShader to WebGL alone; composing through SwiftShader too took a
   * quarter more time over the whole Chromium run (697 s against 518 s) and up to twice as
   * long for pages that draw no 3D. Benchmarks ask for 'gpu', the path WebView2 takes on a
   * graphics card, so their figures stay comparable.
   */
  compositing?: 'software' | 'gpu';
}

export function launchBrowser(options: LaunchOptions = {}): Promise<Browser> {
  const args = (options.compositing ?? 'software') === 'software' ? [...CHROMIUM_ARGS, '--disable-gpu-compositing'] : CHROMIUM_ARGS;
  return startWithRetry('Chromium', () =>
    chromium.launch({
      executablePath: process.env.VEXMOOR_CHROMIUM || '/usr/bin/chromium',
      headless: true,
      args,
    }),
  );
}
