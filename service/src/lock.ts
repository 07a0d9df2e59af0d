// One service per data folder: two would each run the economy tick on the same companies and
// double every delivery and sale. The running service keeps a lock file holding its process id;
// a lock left by a process that no longer runs (a kill, a crash) is taken over. The admin
// commands do not take it: they are meant to run beside the service.
import fs from 'node:fs';
import path from 'node:path';

export const lockFileName = 'vexmoor.lock';

/** Lock files this process holds, so a second server started in the same process is refused too. */
const held = new Set<string>();

export class DataFolderInUse extends Error {}

function running(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch (err) {
    // EPERM: the process exists but belongs to someone else.
    return (err as NodeJS.ErrnoException).code === 'EPERM';
  }
}

/** Takes the data folder's lock; returns the function that gives it back. */
export function lockDataFolder(data: string): () => void {
  const file = path.resolve(data, lockFileName);
  const inUse = (pid: number | string) =>
    new DataFolderInUse(`the data folder ${path.resolve(data)} is in use by another service (process ${pid}); stop that service first, or remove ${file} if none runs`);
  if (held.has(file)) throw inUse(process.pid);
  // The lock comes before the database, so the folder may not exist yet: made private, as openDatabase would.
  fs.mkdirSync(data, { recursive: true, mode: 0o700 });
  for (let attempt = 0; attempt < 3; attempt++) {
    try {
      fs.writeFileSync(file, `${process.pid}\n`, { flag: 'wx', mode: 0o600 });
      held.add(file);
      return () => {
        if (!held.delete(file)) return;
        try {
          if (fs.readFileSync(file, 'utf8').trim() === String(process.pid)) fs.unlinkSync(file);
        } catch {
          // Already gone: nothing to give back.
        }
      };
    } catch (err) {
      if ((err as NodeJS.ErrnoException).code !== 'EEXIST') throw err;
    }
    let text = '';
    try {
      text = fs.readFileSync(file, 'utf8').trim();
    } catch (err) {
      if ((err as NodeJS.ErrnoException).code === 'ENOENT') continue;
      throw err;
    }
    const pid = /^\d{1,10}$/.test(text) ? Number(text) : NaN;
    if (Number.isInteger(pid) && pid > 0 && pid !== process.pid && running(pid)) throw inUse(pid);
    // Left by a process that has ended (or unreadable): take it over.
    fs.rmSync(file, { force: true });
  }
  throw inUse('unknown');
}
