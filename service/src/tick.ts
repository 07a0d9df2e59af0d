// The economy tick. Each mining building delivers to its planet's warehouse what the shared
// economy rules say (`buildingOutput`: the interior chain, the planet's ore richness, whether a
// transport route joins it to the warehouse, the company's research); then each ship route sells
// its share of every resource of its warehouse at the market's base price; last, a company below
// the price of a mining building receives its relief. The whole tick is one transaction.
import { ReliefThreshold, buildingOutput, oreRichness, reliefGrant } from '@vexmoor/rules/economy';
import type { Statement } from 'better-sqlite3';
import type { Db } from './db';
import { chainModule, type ModuleRow } from './facilities';
import type { World } from './world';

// Statements are compiled once per database, not on every tick.
const statements = new WeakMap<Db, Map<string, Statement>>();
function prepared(db: Db, sql: string): Statement {
  let cache = statements.get(db);
  if (!cache) statements.set(db, (cache = new Map()));
  let statement = cache.get(sql);
  if (!statement) cache.set(sql, (statement = db.prepare(sql)));
  return statement;
}

interface Figures {
  [name: string]: number;
}

export function runTick(db: Db, world: World): void {
  db.transaction(() => {
    const figures = new Map<string, { companyId: number; planetId: string; values: Figures }>();
    const figuresOf = (companyId: number, planetId: string): Figures => {
      const key = `${companyId}|${planetId}`;
      let entry = figures.get(key);
      if (!entry) {
        entry = { companyId, planetId, values: {} };
        figures.set(key, entry);
      }
      return entry.values;
    };
    const add = (values: Figures, name: string, amount: number): void => {
      values[name] = (values[name] ?? 0) + amount;
    };

    // Every planet where a company has facilities gets a figure set, even an empty one.
    const sites = prepared(db, 'SELECT DISTINCT company_id, planet_id FROM facilities').all() as { company_id: number; planet_id: string }[];
    for (const s of sites) figuresOf(s.company_id, s.planet_id);

    const warehouses = new Map<string, number>();
    for (const w of prepared(db, "SELECT id, company_id, planet_id FROM facilities WHERE facility_type = 'warehouse' ORDER BY id").all() as {
      id: number;
      company_id: number;
      planet_id: string;
    }[]) {
      const key = `${w.company_id}|${w.planet_id}`;
      if (!warehouses.has(key)) warehouses.set(key, w.id);
    }

    const modulesByFacility = new Map<number, ModuleRow[]>();
    for (const m of db
      .prepare("SELECT m.* FROM interior_modules m JOIN facilities f ON f.id = m.facility_id WHERE f.facility_type = 'mining_building' ORDER BY m.facility_id, m.position")
      .all() as ModuleRow[]) {
      let list = modulesByFacility.get(m.facility_id);
      if (!list) modulesByFacility.set(m.facility_id, (list = []));
      list.push(m);
    }

    // Buildings joined to their warehouse by a transport route, either way round.
    const linked = new Set<number>();
    for (const r of prepared(
      db,
      `SELECT f.id FROM facilities f JOIN routes r ON (r.from_facility_id = f.id OR r.to_facility_id = f.id)
       JOIN facilities w ON w.id = (CASE WHEN r.from_facility_id = f.id THEN r.to_facility_id ELSE r.from_facility_id END)
       WHERE f.facility_type = 'mining_building' AND w.facility_type = 'warehouse'`,
    ).all() as { id: number }[])
      linked.add(r.id);
    const techsOf = new Map<number, string[]>();
    for (const t of prepared(db, 'SELECT company_id, tech_id FROM research').all() as { company_id: number; tech_id: string }[]) {
      let list = techsOf.get(t.company_id);
      if (!list) techsOf.set(t.company_id, (list = []));
      list.push(t.tech_id);
    }

    const credit = prepared(db, 
      'INSERT INTO inventory (warehouse_id, resource_type, amount) VALUES (?, ?, ?) ON CONFLICT (warehouse_id, resource_type) DO UPDATE SET amount = amount + excluded.amount',
    );
    const buildings = prepared(db, "SELECT id, company_id, planet_id FROM facilities WHERE facility_type = 'mining_building' ORDER BY id").all() as {
      id: number;
      company_id: number;
      planet_id: string;
    }[];
    // Deliveries are summed per warehouse and resource first: one write each, not one per building.
    const deliveries = new Map<number, Figures>();
    for (const b of buildings) {
      const warehouseId = warehouses.get(`${b.company_id}|${b.planet_id}`);
      if (warehouseId === undefined) continue;
      const output = buildingOutput({
        modules: (modulesByFacility.get(b.id) ?? []).map(chainModule),
        richness: oreRichness(world.planets.get(b.planet_id)?.resources),
        linked: linked.has(b.id),
        techs: techsOf.get(b.company_id) ?? [],
      });
      for (const [resource, amount] of Object.entries(output) as [string, number][]) {
        if (amount <= 0) continue;
        let into = deliveries.get(warehouseId);
        if (!into) deliveries.set(warehouseId, (into = {}));
        add(into, resource, amount);
        add(figuresOf(b.company_id, b.planet_id), resource, amount);
      }
    }
    for (const [warehouseId, into] of deliveries) for (const resource of Object.keys(into)) credit.run(warehouseId, resource, into[resource]);

    const prices = world.system.market.basePrices;
    const routes = db
      .prepare('SELECT s.id, s.company_id, s.warehouse_id, s.percent_to_send, f.planet_id FROM ship_routes s JOIN facilities f ON f.id = s.warehouse_id ORDER BY s.id')
      .all() as { id: number; company_id: number; warehouse_id: number; percent_to_send: number; planet_id: string }[];
    const keepSales = prepared(db, 'UPDATE ship_routes SET last_sales = ? WHERE id = ?');
    const stock = prepared(db, 'SELECT resource_type, amount FROM inventory WHERE warehouse_id = ? ORDER BY resource_type');
    const take = prepared(db, 'UPDATE inventory SET amount = amount - ? WHERE warehouse_id = ? AND resource_type = ?');
    const pay = prepared(db, 'UPDATE companies SET credits = credits + ? WHERE id = ?');
    for (const r of routes) {
      const values = figuresOf(r.company_id, r.planet_id);
      const sales: Figures = {};
      for (const row of stock.all(r.warehouse_id) as { resource_type: string; amount: number }[]) {
        const price = prices[row.resource_type];
        // Nothing is shipped to a market that does not buy it.
        if (price === undefined) continue;
        const sold = Math.floor((row.amount * r.percent_to_send) / 100);
        if (sold <= 0) continue;
        take.run(sold, r.warehouse_id, row.resource_type);
        pay.run(sold * price, r.company_id);
        add(values, row.resource_type, -sold);
        add(values, 'credits', sold * price);
        sales[row.resource_type] = sold;
      }
      keepSales.run(JSON.stringify(sales), r.id);
    }

    // Relief: nobody stays unable to build a mining building; it stops at that price.
    const relieve = prepared(db, 'UPDATE companies SET credits = credits + ? WHERE id = ?');
    for (const c of prepared(db, 'SELECT id, credits FROM companies WHERE credits < ?').all(ReliefThreshold) as { id: number; credits: number }[]) {
      const grant = reliefGrant(c.credits);
      if (grant > 0) relieve.run(grant, c.id);
    }

    prepared(db, 'DELETE FROM planet_ticks').run();
    const store = prepared(db, 'INSERT INTO planet_ticks (company_id, planet_id, figures) VALUES (?, ?, ?)');
    for (const f of figures.values()) store.run(f.companyId, f.planetId, JSON.stringify(f.values));
  })();
}
