// Connections that never finish: a body or headers sent slowly, a connection left open, and a
// stop on TERM while a client still holds a request open.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { io as connect } from 'socket.io-client';
import type { RunningServer } from '../src/server';
import { register, startTestServer } from './helpers';

const serviceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

/**
 * Opens a raw connection, writes `start`, then one byte of `drip` every 100 ms; resolves with what
 * the service sent back once it closes the connection, or 'still open' after `giveUpMs`.
 */
function slowClient(port: number, start: string, drip: string, giveUpMs: number): { done: Promise<string>; socket: net.Socket } {
  const socket = net.connect(port, '127.0.0.1');
  let received = '';
  const done = new Promise<string>((resolve) => {
    let i = 0;
    const timer = setInterval(() => {
      if (socket.writable && drip !== '') socket.write(drip[i++ % drip.length]);
    }, 100);
    const giveUp = setTimeout(() => {
      clearInterval(timer);
      socket.destroy();
      resolve('still open');
    }, giveUpMs);
    socket.on('data', (chunk) => (received += chunk.toString()));
    socket.on('error', () => {});
    socket.on('close', () => {
      clearInterval(timer);
      clearTimeout(giveUp);
      resolve(received);
    });
  });
  socket.on('connect', () => {
    if (start !== '') socket.write(start);
  });
  return { done, socket };
}

describe('time-outs', () => {
  let server: RunningServer;
  beforeAll(async () => {
    server = await startTestServer({ timeouts: { headersMs: 500, requestMs: 1000, idleMs: 1000 } });
  });
  afterAll(async () => {
    await server.close();
  });

  it.each([
    {
      what: 'a body sent a byte at a time',
      start: 'POST /api/auth/login HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: 8000\r\n\r\n{"email":"',
      drip: 'a',
    },
    { what: 'headers sent a byte at a time', start: 'GET /api/research HTTP/1.1\r\nHost: localhost\r\n', drip: 'X-Slow: abcdefghijklmnop' },
    { what: 'a connection that sends nothing', start: '', drip: '' },
  ])('$what is cut off', async ({ start, drip }) => {
    const { done } = slowClient(server.port, start, drip, 8000);
    const answer = await done;
    expect(answer).not.toBe('still open');
    // A request under way is told why (408); a silent connection is just closed.
    if (start !== '') expect(answer).toMatch(/^HTTP\/1\.1 408/);
  });

  it('a realtime connection stays open past the idle time-out', async () => {
    const p = await register(server.url);
    const socket = connect(server.url, { transports: ['websocket'], auth: { token: p.token }, reconnection: false, forceNew: true });
    try {
      await new Promise<void>((resolve, reject) => {
        socket.once('connect', () => resolve());
        socket.once('connect_error', reject);
      });
      await new Promise((resolve) => setTimeout(resolve, 2000));
      expect(socket.connected).toBe(true);
      expect(await socket.timeout(5000).emitWithAck('player_activity', { activity: 'system' })).toEqual({ ok: true });
    } finally {
      socket.disconnect();
    }
  });
});

describe('TERM', () => {
  it('stops the service even while a client holds a request open', async () => {
    const data = fs.mkdtempSync(path.join(os.tmpdir(), 'vexmoor-term-'));
    const child = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts', '--port', '0', '--data', data, '--tick-ms', '600000', '--static', '/nonexistent'], {
      cwd: serviceDir,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    try {
      const port = await new Promise<number>((resolve, reject) => {
        let out = '';
        child.stdout!.on('data', (chunk) => {
          out += chunk;
          const m = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(out);
          if (m) resolve(Number(m[1]));
        });
        child.once('exit', (code) => reject(new Error(`the service exited during start (${code})`)));
      });
      const held = slowClient(port, 'POST /api/auth/login HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: 8000\r\n\r\n{', ' ', 60_000);
      await new Promise((resolve) => setTimeout(resolve, 500));
      const exited = new Promise<number | null>((resolve) => child.once('exit', (code) => resolve(code)));
      child.kill('SIGTERM');
      const code = await Promise.race([exited, new Promise<string>((resolve) => setTimeout(() => resolve('still running'), 20_000))]);
      expect(code).toBe(0);
      held.socket.destroy();
    } finally {
      if (child.exitCode === null) child.kill('SIGKILL');
      fs.rmSync(data, { recursive: true, force: true });
    }
  }, 60_000);
});
