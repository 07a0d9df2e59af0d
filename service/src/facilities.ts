// The surface's data: facilities, the interior modules of mining buildings and the sales routes
// of warehouses, as the surface and ship routes, the economy tick and the administration read
// and change them. A company only ever sees and changes its own.
import { FacilityTypes } from '@vexmoor/rules/facilities';
import { chainStatus, type ChainModule } from '@vexmoor/rules/chain';
import { type CompanyRow, forbidden, notFound, rowId, wireId } from './common';
import type { Db } from './db';

export interface FacilityRow {
  id: number;
  company_id: number;
  planet_id: string;
  facility_type: string;
  phi: number;
  theta: number;
  level: number;
}

export interface ModuleRow {
  id: number;
  facility_id: number;
  module_type: string;
  x: number;
  z: number;
  level: number;
  direction: string | null;
}

export function facilityRecord(f: FacilityRow) {
  return { id: wireId('f', f.id), facilityType: f.facility_type, phi: f.phi, theta: f.theta, level: f.level, planetId: f.planet_id };
}

export function moduleRecord(m: ModuleRow) {
  return { id: wireId('m', m.id), moduleType: m.module_type, x: m.x, z: m.z, level: m.level, direction: m.direction };
}

export function chainModule(m: ModuleRow): ChainModule {
  return { moduleType: m.module_type, x: m.x, z: m.z, level: m.level, direction: m.direction };
}

export function loadModules(db: Db, facilityId: number): ModuleRow[] {
  return db.prepare('SELECT * FROM interior_modules WHERE facility_id = ? ORDER BY position').all(facilityId) as ModuleRow[];
}

/** A mining building is active when its interior forms a complete chain; warehouses always are. */
export function isActive(db: Db, f: FacilityRow): boolean {
  if (f.facility_type !== 'mining_building') return true;
  return chainStatus(loadModules(db, f.id).map(chainModule)).hasAll;
}

/** Facility types a player may place; the warehouse is placed by the service itself. */
export function placeableTypes(): string[] {
  return FacilityTypes.filter((t) => t !== 'warehouse');
}

/** Removes facilities with everything that hangs on them; returns the counts removed. */
export function deleteFacilities(db: Db, ids: number[]): { facilities: number; routes: number; shipRoutes: number; modules: number; inventories: number } {
  const counts = { facilities: 0, routes: 0, shipRoutes: 0, modules: 0, inventories: 0 };
  const routes = db.prepare('DELETE FROM routes WHERE from_facility_id = ? OR to_facility_id = ?');
  const ships = db.prepare('DELETE FROM ship_routes WHERE warehouse_id = ?');
  const modules = db.prepare('DELETE FROM interior_modules WHERE facility_id = ?');
  const inventory = db.prepare('DELETE FROM inventory WHERE warehouse_id = ?');
  const facility = db.prepare('DELETE FROM facilities WHERE id = ?');
  for (const id of ids) {
    counts.routes += routes.run(id, id).changes;
    counts.shipRoutes += ships.run(id).changes;
    counts.modules += modules.run(id).changes;
    counts.inventories += inventory.run(id).changes;
    counts.facilities += facility.run(id).changes;
  }
  return counts;
}

/** A facility of the caller's company: 404 when no such facility exists, 403 when it is someone else's. */
export function ownFacility(db: Db, company: CompanyRow, wire: unknown, what = 'facility'): FacilityRow {
  const id = rowId('f', wire);
  const f = id === null ? undefined : (db.prepare('SELECT * FROM facilities WHERE id = ?').get(id) as FacilityRow | undefined);
  if (!f) throw notFound(what);
  if (f.company_id !== company.id) throw forbidden();
  return f;
}

/** Share of a warehouse's stock that its ship route sells each tick. */
export const shipRoutePercent = 25;

/** Gives a warehouse its ship route to the system market. */
export function openSalesRoute(db: Db, companyId: number, warehouseId: number): void {
  db.prepare('INSERT INTO ship_routes (company_id, warehouse_id, percent_to_send) VALUES (?, ?, ?)').run(companyId, warehouseId, shipRoutePercent);
}

/**
 * Gives the company's warehouse on a planet a sales route again when it has none (the player
 * deleted it): placing a facility or drawing a transport route on that planet reopens it, so that
 * no choice of the player leaves a company without income. Returns true when a route was created.
 */
export function reopenSalesRoute(db: Db, companyId: number, planetId: string): boolean {
  const warehouse = db
    .prepare("SELECT id FROM facilities WHERE company_id = ? AND planet_id = ? AND facility_type = 'warehouse' ORDER BY id LIMIT 1")
    .get(companyId, planetId) as { id: number } | undefined;
  if (!warehouse) return false;
  if (db.prepare('SELECT 1 FROM ship_routes WHERE warehouse_id = ?').get(warehouse.id)) return false;
  openSalesRoute(db, companyId, warehouse.id);
  return true;
}
