// A virtual X display (Xvfb) for one test file's host window, on the first free display number.
import type { Readable } from 'node:stream';
import { startProcess, type Proc } from './processGroup';
import type { Size } from './tab';

/** Starts Xvfb on the first free display number and returns that number. */
export async function startDisplay(size: Size, log: (chunk: Buffer) => void): Promise<{ proc: Proc; display: string }> {
  const proc = startProcess(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', `${size.width}x${size.height}x24`, '-nolisten', 'tcp', '-noreset'],
    process.env,
    log,
    true,
  );
  const fd = proc.child.stdio[3] as Readable;
  const number = await new Promise<string>((done, fail) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error('Xvfb did not report its display within 20 s')), 20_000);
    fd.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes('\n')) {
        clearTimeout(timer);
        done(text.trim());
      }
    });
    proc.child.once('exit', () => {
      clearTimeout(timer);
      fail(new Error('Xvfb exited at start (is the xvfb package installed?)'));
    });
  });
  return { proc, display: `:${number}` };
}
