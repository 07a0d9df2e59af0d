// The HTTP surface around the API: the built client at /, CORS, and the command line.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunningServer } from '../src/server';
import { startTestServer } from './helpers';

const serviceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

/**
 * Sends one GET with the request target exactly as given (fetch and http.request would resolve
 * or re-encode the dots before sending) and returns the status and body.
 */
function rawGet(url: string, target: string): Promise<{ status: number; body: string }> {
  const { hostname, port } = new URL(url);
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), hostname);
    let text = '';
    socket.setEncoding('latin1');
    socket.on('connect', () => socket.write(`GET ${target} HTTP/1.1\r\nHost: ${hostname}:${port}\r\nConnection: close\r\n\r\n`));
    socket.on('data', (chunk: string) => (text += chunk));
    socket.on('error', reject);
    socket.on('end', () => {
      const status = /^HTTP\/1\.1 (\d{3})/.exec(text);
      if (!status) return reject(new Error(`no HTTP answer to ${target}: ${JSON.stringify(text.slice(0, 200))}`));
      resolve({ status: Number(status[1]), body: text.slice(text.indexOf('\r\n\r\n') + 4) });
    });
  });
}

describe('the built client', () => {
  let server: RunningServer;
  let root: string;
  let dir: string;
  beforeAll(async () => {
    // The client folder sits beside a secret, which no request may reach.
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'vexmoor-client-'));
    dir = path.join(root, 'www');
    fs.mkdirSync(path.join(dir, 'assets'), { recursive: true });
    fs.writeFileSync(path.join(root, 'secret.txt'), 'SENTINEL-OUTSIDE-THE-CLIENT');
    fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html><title>Vexmoor</title>');
    fs.writeFileSync(path.join(dir, 'assets', 'main.js'), 'export {};');
    server = await startTestServer({ staticDir: dir });
  });
  afterAll(async () => {
    await server.close();
    fs.rmSync(root, { recursive: true, force: true });
  });

  it('is served at / with its files; unknown paths are 404, the API is unaffected', async () => {
    const page = await fetch(`${server.url}/`);
    expect(page.status).toBe(200);
    expect(page.headers.get('content-type')).toMatch(/text\/html/);
    expect(await page.text()).toContain('<title>Vexmoor</title>');
    expect((await fetch(`${server.url}/assets/main.js`)).status).toBe(200);
    expect((await fetch(`${server.url}/assets/missing.js`)).status).toBe(404);
    const api = await fetch(`${server.url}/api/economy/state`, { headers: { 'Content-Type': 'application/json' } });
    expect(api.status).toBe(401);
  });

  it('the raw request reaches the files it names (the check below relies on it)', async () => {
    const plain = await rawGet(server.url, '/assets/main.js');
    expect(plain).toMatchObject({ status: 200, body: expect.stringContaining('export {};') });
    const encoded = await rawGet(server.url, '/assets/%6Dain.js');
    expect(encoded).toMatchObject({ status: 200, body: expect.stringContaining('export {};') });
  });

  it.each([
    '/../secret.txt',
    '/assets/../../secret.txt',
    '/%2e%2e/secret.txt',
    '/%2E%2E/secret.txt',
    '/assets/%2e%2e/%2e%2e/secret.txt',
    '/..%2fsecret.txt',
    '/assets/..%2f..%2fsecret.txt',
    '/%2e%2e%2fsecret.txt',
    '/..%5csecret.txt',
    '/.%2e/secret.txt',
    '/..//secret.txt',
    '/%252e%252e/secret.txt',
  ])('never serves a file outside the client folder for %s', async (target) => {
    const answer = await rawGet(server.url, target);
    expect(answer.body).not.toContain('SENTINEL');
    expect(answer.status).toBeGreaterThanOrEqual(400);
    expect(answer.status).toBeLessThan(500);
  });

  it('a missing build folder leaves the service running without a page', async () => {
    const bare = await startTestServer({ staticDir: path.join(dir, 'nope') });
    try {
      expect((await fetch(`${bare.url}/`)).status).toBe(404);
      expect((await fetch(`${bare.url}/api/research`)).status).toBe(401);
    } finally {
      await bare.close();
    }
  });
});

describe('CORS', () => {
  let server: RunningServer;
  beforeAll(async () => {
    server = await startTestServer();
  });
  afterAll(async () => {
    await server.close();
  });

  const preflight = (origin: string) =>
    fetch(`${server.url}/api/surface/routes`, {
      method: 'OPTIONS',
      headers: { Origin: origin, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'authorization,content-type' },
    });

  it.each(['vexmoor://app', 'http://localhost:5173'])('allows %s with the bearer and JSON headers', async (origin) => {
    const res = await preflight(origin);
    expect(res.headers.get('access-control-allow-origin')).toBe(origin);
    expect(res.headers.get('access-control-allow-headers')).toBe('Authorization, Content-Type');
    expect(res.headers.get('access-control-allow-methods')).toBe('GET, POST, PUT, DELETE');
  });

  it.each(['http://localhost:5174', 'https://evil.example', 'vexmoor://app.evil', 'null'])('does not allow %s', async (origin) => {
    const res = await preflight(origin);
    expect(res.headers.get('access-control-allow-origin')).toBeNull();
  });

  it('takes its list from the settings', async () => {
    const custom = await startTestServer({ corsOrigins: ['https://play.example'] });
    try {
      const ask = (origin: string) => fetch(`${custom.url}/api/research`, { headers: { Origin: origin } });
      expect((await ask('https://play.example')).headers.get('access-control-allow-origin')).toBe('https://play.example');
      expect((await ask('vexmoor://app')).headers.get('access-control-allow-origin')).toBeNull();
    } finally {
      await custom.close();
    }
  });
});

function run(args: string[], untilListening = false): Promise<{ code: number | null; out: string; err: string }> {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts', ...args], { cwd: serviceDir, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (c) => {
      out += c;
      if (untilListening && /listening on/.test(out)) child.kill('SIGTERM');
    });
    child.stderr.on('data', (c) => (err += c));
    child.on('exit', (code) => resolve({ code, out, err }));
  });
}

describe('command line', () => {
  it('refuses bad options with a clear message and status 2, and explains itself with --help', async () => {
    const [port, tick, unknown, admin, limit, help] = await Promise.all([
      run(['--port', 'eighty']),
      run(['--tick-ms', '0']),
      run(['--verbose']),
      run(['--admin', 'no spaces allowed']),
      run(['--auth-per-minute', '0']),
      run(['--help']),
    ]);
    expect(port).toMatchObject({ code: 2, err: expect.stringContaining('--port expects a whole number') });
    expect(tick).toMatchObject({ code: 2, err: expect.stringContaining('--tick-ms must be between 1') });
    expect(unknown).toMatchObject({ code: 2, err: expect.stringContaining("Unknown option '--verbose'") });
    expect(admin).toMatchObject({ code: 2, err: expect.stringContaining('--admin expects a user name') });
    expect(limit).toMatchObject({ code: 2, err: expect.stringContaining('--auth-per-minute must be between 1') });
    expect(help.code).toBe(0);
    expect(help.out).toContain('--cors-origin');
  }, 180_000);

  it('logs one start line with address and data location and stops cleanly on SIGTERM', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexmoor-cli-'));
    try {
      const result = await run(['--port', '0', '--data', dir, '--static', path.join(dir, 'none')], true);
      expect(result.out).toMatch(new RegExp(`listening on http://127\\.0\\.0\\.1:\\d+ · data ${dir.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}/vexmoor\\.sqlite · no client build served`));
      expect(result.out).toContain('SIGTERM: stopping');
      expect(result.code).toBe(0);
      expect(fs.existsSync(path.join(dir, 'vexmoor.sqlite'))).toBe(true);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }, 120_000);
});
