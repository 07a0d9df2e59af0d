// Debian's Chromium through playwright-core, for the Chromium engine, the harness and the
// global setup's first check. Env: VEXMOOR_CHROMIUM (default: the headless shell for tests,
// the full browser for benchmarks; see LaunchOptions).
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
   * 'test' (the default): Debian's headless shell of Chromium (the same Blink, V8 and ANGLE as
   * the browser, without the browser around them), composing the page on the CPU and leaving
   * SwiftShader to WebGL. The Chromium files alone took 252 s so, against 518 s in the full
   * browser composing on the CPU and 697 s composing through SwiftShader too.
   * 'benchmark': the full browser composing through SwiftShader, the path WebView2 takes on a
   * graphics card, so that the benchmarks' figures stay comparable.
   */
  mode?: 'test' | 'benchmark';
  /** Switches added to the usual ones (a file that turns a browser feature off, such as WebGL). */
  extraArgs?: string[];
}

export function launchBrowser(options: LaunchOptions = {}): Promise<Browser> {
  const test = (options.mode ?? 'test') === 'test';
  return startWithRetry('Chromium', () =>
    chromium.launch({
      executablePath: process.env.VEXMOOR_CHROMIUM || (test ? '/usr/bin/chromium-headless-shell' : '/usr/bin/chromium'),
      headless: true,
      args: [...(test ? [...CHROMIUM_ARGS, '--disable-gpu-compositing'] : CHROMIUM_ARGS), ...(options.extraArgs ?? [])],
    }),
  );
}
