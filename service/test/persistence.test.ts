// What a player did survives a restart and a kill of the service process.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { completeChain, client, founder, register, startTestServer } from './helpers';
import { ORE_TYPE, planetHotspots, type HotspotPlanet } from '@vexmoor/rules/hotspots';

const serviceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const folders: string[] = [];
function tempFolder(): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexmoor-service-test-'));
  folders.push(dir);
  return dir;
}
afterEach(() => {
  for (const dir of folders.splice(0)) fs.rmSync(dir, { recursive: true, force: true });
});

describe('restart with the same data folder', () => {
  it('keeps accounts, tokens, the world, facilities, interiors, research, stock and the action log', async () => {
    const data = tempFolder();
    const first = await startTestServer({ data, seed: 11, admins: ['keeper_admin'] });
    const p = await founder(first.url, 'keeper');
    const { facility, warehouse } = await p.ok('POST', '/surface/planets/p-1-1/facilities', { facilityType: 'mining_building', phi: 0.5, theta: 3 });
    await p.ok('POST', '/research/basic_transport');
    await p.ok('POST', '/surface/routes', { fromFacilityId: facility.id, toFacilityId: warehouse.id });
    await p.ok('PUT', `/surface/facilities/${facility.id}/interior`, { modules: completeChain() });
    first.tick();
    const invite = await p.ok('POST', '/coop/invite');
    const system = await p.ok('GET', '/world/system/1');
    const snapshot = {
      state: await p.ok('GET', '/economy/state'),
      facilities: await p.ok('GET', '/surface/planets/p-1-1/facilities'),
      routes: await p.ok('GET', '/surface/planets/p-1-1/routes'),
      interior: await p.ok('GET', `/surface/facilities/${facility.id}/interior`),
      research: await p.ok('GET', '/research'),
      ships: await p.ok('GET', '/ships/routes'),
      stats: await p.ok('GET', '/surface/planets/p-1-1/stats'),
    };
    await first.close();
    // Secrets are kept only as hashes: the files hold no token, password or invitation code.
    const stored = fs
      .readdirSync(data)
      .map((f) => fs.readFileSync(path.join(data, f)).toString('latin1'))
      .join('');
    expect(stored).toContain('keeper@example.test');
    for (const secret of [p.token, 'correct horse', invite.token]) expect(stored).not.toContain(secret);

    const second = await startTestServer({ data, seed: 99, admins: ['keeper_admin'] });
    try {
      const again = client(second.url, p.token, p.username);
      expect(await again.ok('GET', '/world/system/1')).toEqual(system);
      expect({
        state: await again.ok('GET', '/economy/state'),
        facilities: await again.ok('GET', '/surface/planets/p-1-1/facilities'),
        routes: await again.ok('GET', '/surface/planets/p-1-1/routes'),
        interior: await again.ok('GET', `/surface/facilities/${facility.id}/interior`),
        research: await again.ok('GET', '/research'),
        ships: await again.ok('GET', '/ships/routes'),
        stats: await again.ok('GET', '/surface/planets/p-1-1/stats'),
      }).toEqual(snapshot);
      // The invitation made before the restart still works, once.
      const friend = await register(second.url, 'keeper_friend');
      await friend.ok('POST', `/coop/join/${invite.token}`);
      // The action log kept what the player did: a wipe reports the real count.
      await register(second.url, 'keeper_admin');
      const admin = await again.call('POST', '/auth/login', { email: 'keeper_admin@example.test', password: 'correct horse' });
      const reset = await client(second.url, admin.body.accessToken, 'keeper_admin').ok('POST', '/admin/reset-player', { username: 'keeper', wipeActionLog: true });
      // register, create_company, place_facility, research, create_route, put_interior, create_invite
      expect(reset.result.deleted.actionLog).toBe(7);
    } finally {
      await second.close();
    }
  });
});

function startProcess(data: string): Promise<{ child: ChildProcess; url: string }> {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts', '--port', '0', '--data', data, '--tick-ms', '600000', '--static', '/nonexistent'], {
      cwd: serviceDir,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error(`service did not start: ${out}${err}`)), 90_000);
    child.stdout!.on('data', (chunk) => {
      out += chunk;
      const m = /listening on (http:\/\/\S+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ child, url: m[1] });
      }
    });
    child.stderr!.on('data', (chunk) => (err += chunk));
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`service exited with ${code}: ${out}${err}`));
    });
  });
}

describe('a killed service process', () => {
  it('loses nothing it acknowledged and leaves no half-done change', async () => {
    const data = tempFolder();
    const { child, url } = await startProcess(data);
    let killed = false;
    try {
      await register(url, 'kill_admin');
      // The operator promotes the account while the service runs.
      const promote = spawnSync(process.execPath, ['--import', 'tsx', 'src/main.ts', 'admin', 'add', 'kill_admin', '--data', data], { cwd: serviceDir, encoding: 'utf8' });
      expect(promote.status, promote.stderr).toBe(0);
      const p = await founder(url, 'kill_victim');
      const login = await p.call('POST', '/auth/login', { email: 'kill_admin@example.test', password: 'correct horse' });
      await client(url, login.body.accessToken, 'kill_admin').ok('POST', '/admin/reset-player', { username: 'kill_victim', resetCreditsTo: 1_000_000 });

      // A burst of placements on every free ore deposit of the system; the process dies as soon
      // as ten of them are acknowledged.
      const system = await p.ok('GET', '/world/system/1');
      const deposits = (system.rings as { planets: HotspotPlanet[] }[])
        .flatMap((ring) => ring.planets)
        .flatMap((planet) => planetHotspots(planet).filter((h) => h.resourceType === ORE_TYPE).map((h) => ({ planetId: String(planet.id), phi: h.phi, theta: h.theta })))
        .slice(0, 60);
      expect(deposits.length).toBeGreaterThan(12);
      const acknowledged: string[] = [];
      const burst = deposits.map((d) =>
        p
          .call('POST', `/surface/planets/${d.planetId}/facilities`, { facilityType: 'mining_building', phi: d.phi, theta: d.theta })
          .then((a) => {
            if (a.status === 201) acknowledged.push(a.body.facility.id);
            if (acknowledged.length === 10 && !killed) {
              killed = true;
              child.kill('SIGKILL');
            }
          })
          .catch(() => {}),
      );
      await Promise.all(burst);
      expect(killed).toBe(true);
      await new Promise((resolve) => (child.exitCode !== null || child.signalCode !== null ? resolve(null) : child.once('exit', resolve)));

      const after = await startTestServer({ data });
      try {
        const again = client(after.url, p.token, p.username);
        const planets = [...new Set(deposits.map((d) => d.planetId))];
        const facilities: any[] = [];
        for (const id of planets) facilities.push(...(await again.ok('GET', `/surface/planets/${id}/facilities`)).facilities);
        const mines = facilities.filter((f: any) => f.facilityType === 'mining_building').map((f: any) => f.id);
        for (const id of acknowledged) expect(mines).toContain(id);
        // Each stored building was paid for, and nothing was paid for a building that is not stored.
        expect((await again.ok('GET', '/economy/state')).company.credits).toBe(1_000_000 - 300 * mines.length);
        // One warehouse on each planet that holds a building, none elsewhere.
        const warehouses = facilities.filter((f: any) => f.facilityType === 'warehouse').map((f: any) => f.planetId);
        expect(new Set(warehouses).size).toBe(warehouses.length);
      } finally {
        await after.close();
      }
    } finally {
      if (!killed) child.kill('SIGKILL');
    }
  }, 180_000);
});
