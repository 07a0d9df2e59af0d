// Helper processes of the browser tests (a virtual display, a WebDriver) in process groups of
// their own: stopping one ends whatever it started too, and a stop that is not heeded in five
// seconds becomes a kill.
import { spawn, type ChildProcess } from 'node:child_process';
import { sleep } from './tab';

export interface Proc {
  child: ChildProcess;
  exited: Promise<void>;
}

export function startProcess(command: string, args: string[], env: NodeJS.ProcessEnv, log: (chunk: Buffer) => void, extraFd = false): Proc {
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

export async function stopProcess(proc: Proc | undefined): Promise<void> {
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
