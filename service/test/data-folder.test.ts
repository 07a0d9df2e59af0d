// The data folder: created private, and held by one service at a time.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { lockFileName } from '../src/lock';
import { founder, startTestServer } from './helpers';

const serviceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const folders: string[] = [];
function tempFolder(): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexmoor-folder-test-'));
  folders.push(dir);
  return dir;
}
afterEach(() => {
  for (const dir of folders.splice(0)) fs.rmSync(dir, { recursive: true, force: true });
});

const mode = (file: string) => fs.statSync(file).mode & 0o777;

it('is created readable by its owner only, and so are the database files', async () => {
  const data = path.join(tempFolder(), 'nested', 'data');
  const server = await startTestServer({ data });
  try {
    await founder(server.url);
    expect(mode(data)).toBe(0o700);
    expect(mode(path.dirname(data))).toBe(0o700);
    for (const file of ['vexmoor.sqlite', 'vexmoor.sqlite-wal']) expect(mode(path.join(data, file))).toBe(0o600);
  } finally {
    await server.close();
  }
});

describe('one service per data folder', () => {
  it('a second service is refused while the first runs, and starts once it stopped', async () => {
    const data = tempFolder();
    const first = await startTestServer({ data });
    await expect(startTestServer({ data })).rejects.toThrow(`the data folder ${data} is in use by another service (process ${process.pid})`);
    await first.close();
    expect(fs.existsSync(path.join(data, lockFileName))).toBe(false);
    const second = await startTestServer({ data });
    await second.close();
  });

  it('a lock left by a process that has ended is taken over', async () => {
    const data = tempFolder();
    const ended = spawn(process.execPath, ['-e', '']);
    await new Promise((resolve) => ended.once('exit', resolve));
    fs.writeFileSync(path.join(data, lockFileName), `${ended.pid}\n`);
    const server = await startTestServer({ data });
    expect(fs.readFileSync(path.join(data, lockFileName), 'utf8').trim()).toBe(String(process.pid));
    await server.close();
  });

  it('the command line says why it cannot start', async () => {
    const data = tempFolder();
    const running = await startTestServer({ data });
    try {
      const child = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts', '--port', '0', '--data', data, '--static', '/nonexistent'], { cwd: serviceDir, stdio: ['ignore', 'pipe', 'pipe'] });
      let err = '';
      child.stderr!.on('data', (chunk) => (err += chunk));
      const code = await new Promise((resolve) => child.once('exit', resolve));
      expect(code).toBe(1);
      expect(err).toContain(`cannot start: the data folder ${data} is in use by another service (process ${process.pid})`);
    } finally {
      await running.close();
    }
  }, 60_000);
});
