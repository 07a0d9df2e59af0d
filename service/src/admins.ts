// Administrator accounts. An account is an administrator when an operator promoted it with the
// service command "admin add NAME" (stored in the database, kept across restarts), or when it was
// named with --admin and already existed when the service started (for that run only). A name
// is never reserved: registering a name that an operator mentioned grants nothing.
import type { Db } from './db';
import { logAction } from './common';

export interface AccountRow {
  id: number;
  username: string;
}

/** The account of a user name, whatever its case. */
export function findAccount(db: Db, username: string): AccountRow | undefined {
  return db.prepare('SELECT id, username FROM players WHERE username = ?').get(username) as AccountRow | undefined;
}

export type GrantResult = { outcome: 'granted' | 'already'; account: AccountRow } | { outcome: 'no-account' };

/** Promotes an existing account; writes the grant to that account's action log. */
export function grantAdmin(db: Db, username: string, now: number): GrantResult {
  return db.transaction((): GrantResult => {
    const account = findAccount(db, username);
    if (!account) return { outcome: 'no-account' };
    const added = db.prepare('INSERT OR IGNORE INTO admins (player_id, granted_at) VALUES (?, ?)').run(account.id, now).changes;
    if (added === 0) return { outcome: 'already', account };
    logAction(db, account.id, 'admin_granted', { username: account.username });
    return { outcome: 'granted', account };
  })();
}

export type RevokeResult = { outcome: 'revoked' | 'not-admin'; account: AccountRow } | { outcome: 'no-account' };

/** Takes the stored administrator right away from an account. */
export function revokeAdmin(db: Db, username: string): RevokeResult {
  return db.transaction((): RevokeResult => {
    const account = findAccount(db, username);
    if (!account) return { outcome: 'no-account' };
    const removed = db.prepare('DELETE FROM admins WHERE player_id = ?').run(account.id).changes;
    if (removed === 0) return { outcome: 'not-admin', account };
    logAction(db, account.id, 'admin_revoked', { username: account.username });
    return { outcome: 'revoked', account };
  })();
}

/** The promoted accounts, by name. */
export function listAdmins(db: Db): { username: string; grantedAt: number }[] {
  return db
    .prepare('SELECT p.username AS username, a.granted_at AS grantedAt FROM admins a JOIN players p ON p.id = a.player_id ORDER BY p.username COLLATE NOCASE')
    .all() as { username: string; grantedAt: number }[];
}

/** Whether the account is a promoted administrator. */
export function isStoredAdmin(db: Db, playerId: number): boolean {
  return db.prepare('SELECT 1 FROM admins WHERE player_id = ?').get(playerId) !== undefined;
}

/**
 * The accounts named with --admin that exist now. A name without an account is reported and
 * ignored: it does not become an administrator when someone registers it later.
 */
export function resolveStartAdmins(db: Db, names: readonly string[], warn: (line: string) => void): Set<number> {
  const ids = new Set<number>();
  for (const name of names) {
    const account = findAccount(db, name);
    if (account) ids.add(account.id);
    else warn(`[service] warning: --admin ${name}: no account has this name; nobody gets administrator rights from it. Register the account, then run: npm run service -- admin add ${name}`);
  }
  return ids;
}
