// The service's side of the economy rules (`@vexmoor/rules/economy`): charging interior modules
// and reopening a planet's sales route, so that no choice of the player leaves a company stuck.
import { interiorCharge } from '@vexmoor/rules/economy';
import type { ChainModule } from '@vexmoor/rules/chain';
import { insufficientCredits } from './common';
import type { Db } from './db';

/** Share of a warehouse's stock that its ship route sells each tick. */
export const shipRoutePercent = 25;

/**
 * Charges the company for the modules a new interior adds over the stored one (402 when the
 * balance does not cover them); returns the amount charged. Runs inside the caller's transaction.
 */
export function chargeInterior(db: Db, companyId: number, before: readonly ChainModule[], after: readonly ChainModule[]): number {
  const cost = interiorCharge(before, after);
  if (cost <= 0) return 0;
  const { credits } = db.prepare('SELECT credits FROM companies WHERE id = ?').get(companyId) as { credits: number };
  if (credits < cost) throw insufficientCredits(cost);
  db.prepare('UPDATE companies SET credits = credits - ? WHERE id = ?').run(cost, companyId);
  return cost;
}

/**
 * Gives the company's warehouse on a planet a sales route again when it has none (the player
 * deleted it): placing a facility or drawing a transport route on that planet reopens it.
 * Returns true when a route was created.
 */
export function reopenSalesRoute(db: Db, companyId: number, planetId: string): boolean {
  const warehouse = db
    .prepare("SELECT id FROM facilities WHERE company_id = ? AND planet_id = ? AND facility_type = 'warehouse' ORDER BY id LIMIT 1")
    .get(companyId, planetId) as { id: number } | undefined;
  if (!warehouse) return false;
  if (db.prepare('SELECT 1 FROM ship_routes WHERE warehouse_id = ?').get(warehouse.id)) return false;
  db.prepare('INSERT INTO ship_routes (company_id, warehouse_id, percent_to_send) VALUES (?, ?, ?)').run(companyId, warehouse.id, shipRoutePercent);
  return true;
}
