// WebKitGTK's WebDriver (Debian's webkit2gtk-driver) on a port of its own, and the one session
// in which it starts the host program with `--automation`.
import { Capabilities, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http';
import { startProcess, stopProcess, type Proc } from './processGroup';
import { DEFAULT_TIMEOUT, pollUntil } from './tab';

export interface WebKitDriverSettings {
  port: number;
  /** The driver's environment, which the host inherits (its display, its data folders). */
  env: NodeJS.ProcessEnv;
  /** The host program the session starts. */
  binary: string;
  log: (chunk: Buffer) => void;
}

/** Starts the driver and its session; on a failure, stops what it started and throws. */
export async function startWebKitDriver(settings: WebKitDriverSettings): Promise<{ proc: Proc; driver: WebDriver }> {
  const proc = startProcess(process.env.VEXMOOR_WEBDRIVER || 'WebKitWebDriver', [`--port=${settings.port}`], settings.env, settings.log);
  let driver: WebDriver | undefined;
  try {
    const driverUrl = `http://127.0.0.1:${settings.port}`;
    await pollUntil(
      async () => {
        if (proc.child.exitCode !== null) throw new Error('WebKitWebDriver exited (is webkit2gtk-driver installed? scripts/setup.sh installs it)');
        const answer = await fetch(`${driverUrl}/status`);
        return answer.ok;
      },
      'WebKitWebDriver to answer',
      30_000,
    );
    const capabilities = new Capabilities({
      pageLoadStrategy: 'normal',
      timeouts: { script: 5 * DEFAULT_TIMEOUT, pageLoad: 2 * DEFAULT_TIMEOUT, implicit: 0 },
      'webkitgtk:browserOptions': { binary: settings.binary, args: ['--automation'] },
    });
    driver = WebDriver.createSession(new Executor(new HttpClient(driverUrl)), capabilities);
    await driver.getSession();
    return { proc, driver };
  } catch (err) {
    if (driver) await driver.quit().catch(() => undefined);
    await stopProcess(proc);
    throw err;
  }
}
