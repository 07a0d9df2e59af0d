// Administrator accounts: only an account an operator named deliberately is an administrator.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';
import { startServer } from '../src/server';
import { call, client, founder, register, roomyLimits } from './helpers';

const serviceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const folders: string[] = [];
afterAll(() => {
  for (const dir of folders) fs.rmSync(dir, { recursive: true, force: true });
});

function tempFolder(): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexmoor-admins-'));
  folders.push(dir);
  return dir;
}

/** The service command line, run to its end. */
function command(...args: string[]) {
  const r = spawnSync(process.execPath, ['--import', 'tsx', 'src/main.ts', ...args], { cwd: serviceDir, encoding: 'utf8' });
  return { code: r.status, out: r.stdout, err: r.stderr };
}

/** A server on a data folder, with the helper's promotion left out: what a real start does. */
async function start(data: string, admins: string[] = [], log: (line: string) => void = () => {}) {
  return startServer({ port: 0, data, tickMs: 0, staticDir: '/nonexistent', admins, log, limits: roomyLimits });
}

function commandAsync(...args: string[]): Promise<{ code: number | null; err: string }> {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts', ...args], { cwd: serviceDir, stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    child.stderr.on('data', (c) => (err += c));
    child.on('exit', (code) => resolve({ code, err }));
  });
}

const isAdmin = async (url: string, token: string) => (await call(url, 'GET', '/admin/me', undefined, token)).status;

describe('administrator accounts', () => {
  it('a name given with --admin before its account exists grants nothing, with a warning; an existing account is an administrator for that run', async () => {
    const data = tempFolder();
    const lines: string[] = [];
    const first = await start(data, ['early_bird'], (l) => lines.push(l));
    try {
      expect(lines.join('\n')).toMatch(/warning: --admin early_bird: no account has this name.*admin add early_bird/);
      // Whoever registers the name first is an ordinary player.
      const claimer = await register(first.url, 'Early_Bird');
      expect(await isAdmin(first.url, claimer.token)).toBe(403);
    } finally {
      await first.close();
    }
    const second = await start(data, ['EARLY_BIRD']);
    try {
      const login = await call(second.url, 'POST', '/auth/login', { email: 'early_bird@example.test', password: 'correct horse' });
      expect(await isAdmin(second.url, login.body.accessToken)).toBe(200);
    } finally {
      await second.close();
    }
    // --admin is for one run only: nothing was stored.
    const third = await start(data);
    try {
      const login = await call(third.url, 'POST', '/auth/login', { email: 'early_bird@example.test', password: 'correct horse' });
      expect(await isAdmin(third.url, login.body.accessToken)).toBe(403);
    } finally {
      await third.close();
    }
  });

  it('"admin add" promotes an existing account while the service runs, keeps it across restarts, and "admin remove" takes it back', async () => {
    const data = tempFolder();
    const server = await start(data);
    let token = '';
    try {
      // Names are refused before their account exists.
      expect(command('admin', 'add', 'chief', '--data', data)).toMatchObject({ code: 1, err: expect.stringContaining('no account named "chief"') });
      token = (await register(server.url, 'Chief')).token;
      expect(await isAdmin(server.url, token)).toBe(403);
      expect(command('admin', 'add', 'CHIEF', '--data', data)).toMatchObject({ code: 0, out: 'Chief is now an administrator\n' });
      expect(await isAdmin(server.url, token)).toBe(200);
      expect(command('admin', 'add', 'chief', '--data', data)).toMatchObject({ code: 0, out: 'Chief is already an administrator\n' });
      expect(command('admin', 'list', '--data', data)).toMatchObject({ code: 0, out: expect.stringMatching(/^Chief \(since \d{4}-/) });
    } finally {
      await server.close();
    }
    const again = await start(data);
    try {
      expect(await isAdmin(again.url, token)).toBe(200);
      expect(command('admin', 'remove', 'chief', '--data', data)).toMatchObject({ code: 0, out: 'Chief is no longer an administrator\n' });
      expect(await isAdmin(again.url, token)).toBe(403);
      expect(command('admin', 'list', '--data', data).out).toBe('no administrator in this data folder\n');
    } finally {
      await again.close();
    }
  });

  it('the admin command refuses bad use with status 2 and says why', async () => {
    const cases: [string[], string][] = [
      [['admin'], 'admin expects'],
      [['admin', 'add'], 'admin expects'],
      [['admin', 'grant', 'x'], 'admin expects'],
      [['admin', 'list', 'extra'], 'admin expects'],
      [['admin', 'add', 'x', '--data', ':memory:'], '--data must name a data folder'],
      [['admin', 'add', 'x', '--bogus'], 'Unknown option'],
    ];
    const results = await Promise.all(cases.map(([args]) => commandAsync(...args)));
    results.forEach((r, i) => {
      expect(r.code, cases[i][0].join(' ')).toBe(2);
      expect(r.err).toContain(cases[i][1]);
    });
  });

  it("every reset is written to the administrator's action log with both names", async () => {
    const data = tempFolder();
    const server = await start(data);
    try {
      const admin = await register(server.url, 'log_admin');
      server.promoteAdmin('log_admin');
      const victim = await founder(server.url, 'log_victim');
      await admin.ok('POST', '/admin/reset-player', { username: victim.username, resetCreditsTo: 1600 });
    } finally {
      await server.close();
    }
    const Database = (await import('better-sqlite3')).default;
    const db = new Database(path.join(data, 'vexmoor.sqlite'), { readonly: true });
    try {
      const rows = db
        .prepare("SELECT p.username AS owner, l.detail AS detail FROM action_log l JOIN players p ON p.id = l.player_id WHERE l.action = 'admin_reset_player'")
        .all() as { owner: string; detail: string }[];
      expect(rows.map((r) => ({ owner: r.owner, detail: JSON.parse(r.detail) }))).toEqual([
        { owner: 'log_admin', detail: { admin: 'log_admin', target: 'log_victim', credits: 1600, wipe: false } },
      ]);
    } finally {
      db.close();
    }
  });

  it('a player is refused the reset with 403 and nothing changes', async () => {
    const server = await start(':memory:');
    try {
      const player = await founder(server.url, 'plain_player');
      const victim = await founder(server.url, 'other_player');
      const before = await victim.ok('GET', '/economy/state');
      expect(await player.call('POST', '/admin/reset-player', { username: victim.username, resetCreditsTo: 0 })).toEqual({ status: 403, body: { error: 'forbidden' } });
      expect(await client(server.url, victim.token, victim.username).ok('GET', '/economy/state')).toEqual(before);
    } finally {
      await server.close();
    }
  });
});
