// The player reset of the administrators' panel: the question first, then the request, then the
// feedback in the panel's box. The panel is drawn again at each step through the redraw it hands
// over when it loads.
import { resetPlayer } from '../core/api';
import type { PlayerResetReport } from '../core/types';
import { calibrationHooks } from './calibration';
import { AdminState } from './state';

let redraw: () => void = () => {};

/** The panel names how it is drawn again once it is loaded. */
export function setResetRedraw(draw: () => void): void {
  redraw = draw;
}

const countText = (n: unknown): string => (typeof n === 'number' && Number.isFinite(n) ? String(n) : 'n/a');

/**
 * The four lines of a successful reset, joined as the feedback box shows them. The reset has
 * happened whatever the report holds: a report missing a part shows "n/a" there, and the name
 * asked for when it names nobody.
 */
export function resetFeedbackText(report: PlayerResetReport | null | undefined, requested = ''): string {
  const r: Partial<PlayerResetReport['result']> = report && typeof report.result === 'object' && report.result !== null ? report.result : {};
  const d: Partial<PlayerResetReport['result']['deleted']> = typeof r.deleted === 'object' && r.deleted !== null ? r.deleted : {};
  const username = typeof r.username === 'string' && r.username !== '' ? r.username : requested;
  return [
    `OK: ${username} reset.`,
    `Credits apres reset: ${countText(r.creditsAfterReset)}`,
    `Wipe action log: ${typeof r.wipedActionLog === 'boolean' ? (r.wipedActionLog ? 'oui' : 'non') : 'n/a'}`,
    `Supprimes -> inv:${countText(d.inventories)}, fac:${countText(d.facilities)}, pf:${countText(d.planetFacilities)}, routes:${countText(d.transportRoutes)}` +
      `, orders:${countText(d.marketOrders)}, trades:${countText(d.marketTrades)}, contracts:${countText(d.contracts)}, research:${countText(d.researchUnlocks)}, logs:${countText(d.actionLog)}`,
  ].join('\n ');
}

/** The text of a failed reset. */
export function resetFailureText(err: unknown): string {
  return `Echec reset admin:\n${err instanceof Error ? err.message : String(err)}`;
}

/** The question asked before a reset. */
export function resetConfirmText(): string {
  const a = AdminState;
  return `Confirmer reset admin de ${a.targetUsername} (credits=${a.resetCredits}, wipeLog=${a.wipeActionLog ? 'oui' : 'non'}) ?`;
}

/**
 * Asks the administrator. Inside the desktop host the page's confirmation answers with a promise;
 * in a browser it is the plain boolean. A confirmation that fails counts as a refusal.
 */
async function askConfirmation(text: string): Promise<boolean> {
  try {
    const answer: unknown = await (window.confirm as (message: string) => unknown)(text);
    return answer === true;
  } catch {
    return false;
  }
}

/** The player reset: confirmation, request, feedback. */
export async function runPlayerReset(): Promise<void> {
  if (AdminState.busy) return;
  if (AdminState.targetUsername === '') {
    AdminState.lastFeedback = 'Erreur: username requis.';
    redraw();
    return;
  }
  const username = AdminState.targetUsername;
  const credits = AdminState.resetCredits;
  const wipe = AdminState.wipeActionLog;
  // Busy from the question on: a second press while the confirmation is open asks nothing more.
  AdminState.busy = true;
  let confirmed = false;
  try {
    confirmed = await askConfirmation(resetConfirmText());
  } finally {
    if (!confirmed) AdminState.busy = false;
  }
  if (!confirmed) return;
  AdminState.lastFeedback = 'Execution en cours...';
  redraw();
  let report: PlayerResetReport;
  try {
    report = await resetPlayer(username, credits, wipe);
  } catch (err) {
    AdminState.lastFeedback = resetFailureText(err);
    AdminState.busy = false;
    redraw();
    return;
  }
  AdminState.lastFeedback = resetFeedbackText(report, username);
  try {
    const hooks = calibrationHooks();
    if (hooks) await hooks.refreshEconomy();
  } catch {
    // the next economy refresh shows the new credits
  } finally {
    AdminState.busy = false;
    redraw();
  }
}
