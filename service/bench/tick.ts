// Measures the economy tick: a world of many companies with complete and incomplete chains.
// Run: npx tsx bench/tick.ts [companies] [buildings per company]
import { openDatabase } from '../src/db';
import { runTick } from '../src/tick';
import { loadWorld } from '../src/world';

const companies = Number(process.argv[2] ?? 200);
const perCompany = Number(process.argv[3] ?? 10);
const { db } = openDatabase(':memory:');
const world = loadWorld(db, 1);
const planets = [...world.planets.keys()];
const chain: [string, number, number, string | null][] = [
  ['extractor', -3, 0, null],
  ['foundry', -1, 0, null],
  ['constructor', 1, 0, null],
  ['landing_pad', 3, 0, null],
  ['conveyor', 47, 50, '-1,0'],
  ['conveyor', 49, 50, '1,0'],
  ['conveyor', 51, 50, '3,0'],
];

db.transaction(() => {
  const now = Date.now();
  for (let c = 1; c <= companies; c++) {
    const empire = db.prepare('INSERT INTO empires (owner_id, created_at) VALUES (NULL, ?)').run(now).lastInsertRowid;
    const player = db
      .prepare('INSERT INTO players (username, email, password_hash, password_salt, empire_id, joined_empire_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)')
      .run(`bench_${c}`, `bench_${c}@example.test`, '', '', empire, now, now).lastInsertRowid;
    const company = db.prepare('INSERT INTO companies (player_id, name, credits, created_at) VALUES (?, ?, 0, ?)').run(player, `Bench ${c}`, now).lastInsertRowid;
    const planet = planets[c % planets.length];
    const warehouse = db.prepare("INSERT INTO facilities (company_id, planet_id, facility_type, phi, theta, level, created_at) VALUES (?, ?, 'warehouse', 1, 1, 1, ?)").run(company, planet, now).lastInsertRowid;
    db.prepare('INSERT INTO ship_routes (company_id, warehouse_id, percent_to_send) VALUES (?, ?, 25)').run(company, warehouse);
    for (let b = 0; b < perCompany; b++) {
      const f = db.prepare("INSERT INTO facilities (company_id, planet_id, facility_type, phi, theta, level, created_at) VALUES (?, ?, 'mining_building', 1, ?, 1, ?)").run(company, planet, b * 0.1, now).lastInsertRowid;
      // Every other building has a complete chain.
      const modules = b % 2 === 0 ? chain : chain.slice(0, 4);
      modules.forEach(([type, x, z, dir], i) =>
        db.prepare('INSERT INTO interior_modules (facility_id, position, module_type, x, z, level, direction) VALUES (?, ?, ?, ?, ?, 1, ?)').run(f, i, type, x, z, dir),
      );
    }
  }
})();

runTick(db, world); // warm-up
const rounds = 20;
const start = process.hrtime.bigint();
for (let i = 0; i < rounds; i++) runTick(db, world);
const ms = Number(process.hrtime.bigint() - start) / 1e6 / rounds;
const heap = process.memoryUsage().heapUsed / 1024 / 1024;
console.log(`${companies} companies x ${perCompany} mining buildings: ${ms.toFixed(1)} ms a tick (mean of ${rounds}), heap ${heap.toFixed(0)} MiB`);
db.close();
