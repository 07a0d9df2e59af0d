// What a company pays out of its credits: a facility's price and the modules an interior adds.
// Both run inside the caller's transaction, so a refused charge leaves nothing written.
import { interiorCharge } from '@vexmoor/rules/economy';
import type { ChainModule } from '@vexmoor/rules/chain';
import { insufficientCredits } from './common';
import type { Db } from './db';

/** Takes `cost` from the company's credits; 402 when the balance does not cover it. */
export function debit(db: Db, companyId: number, cost: number): void {
  const { credits } = db.prepare('SELECT credits FROM companies WHERE id = ?').get(companyId) as { credits: number };
  if (credits < cost) throw insufficientCredits(cost);
  db.prepare('UPDATE companies SET credits = credits - ? WHERE id = ?').run(cost, companyId);
}

/**
 * Charges the company for the modules a new interior adds over the stored one (402 when the
 * balance does not cover them); returns the amount charged.
 */
export function chargeInterior(db: Db, companyId: number, before: readonly ChainModule[], after: readonly ChainModule[]): number {
  const cost = interiorCharge(before, after);
  if (cost <= 0) return 0;
  debit(db, companyId, cost);
  return cost;
}
