// The service's storage: one SQLite file in the data folder, in WAL mode with full synchronous
// commits, so an answer is only sent once its change is on disk. The schema is versioned: each
// migration runs once, in order, inside its own transaction.
import fs from 'node:fs';
import path from 'node:path';
import Database from 'better-sqlite3';

export type Db = Database.Database;

export const databaseFileName = 'vexmoor.sqlite';

// Row ids are never reused (AUTOINCREMENT): a client holding the id of a deleted facility must not
// reach a newer one through it.
export const migrations: readonly string[] = [
  `
  CREATE TABLE empires (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner_id INTEGER,
    created_at INTEGER NOT NULL
  );
  CREATE TABLE players (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    username TEXT NOT NULL UNIQUE COLLATE NOCASE,
    email TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    password_salt TEXT NOT NULL,
    empire_id INTEGER NOT NULL REFERENCES empires(id),
    joined_empire_at INTEGER NOT NULL,
    created_at INTEGER NOT NULL
  );
  CREATE TABLE access_tokens (
    token_hash TEXT PRIMARY KEY,
    player_id INTEGER NOT NULL REFERENCES players(id),
    created_at INTEGER NOT NULL
  );
  CREATE TABLE invites (
    code_hash TEXT PRIMARY KEY,
    empire_id INTEGER NOT NULL REFERENCES empires(id),
    inviter_id INTEGER NOT NULL REFERENCES players(id),
    expires_at INTEGER NOT NULL,
    used_by INTEGER,
    used_at INTEGER
  );
  CREATE TABLE companies (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    player_id INTEGER NOT NULL UNIQUE REFERENCES players(id),
    name TEXT NOT NULL,
    credits INTEGER NOT NULL,
    created_at INTEGER NOT NULL
  );
  CREATE TABLE star_systems (
    id INTEGER PRIMARY KEY,
    seed INTEGER NOT NULL,
    record TEXT NOT NULL
  );
  CREATE TABLE facilities (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id),
    planet_id TEXT NOT NULL,
    facility_type TEXT NOT NULL,
    phi REAL NOT NULL,
    theta REAL NOT NULL,
    level INTEGER NOT NULL DEFAULT 1,
    created_at INTEGER NOT NULL
  );
  CREATE INDEX facilities_by_planet ON facilities(company_id, planet_id);
  CREATE TABLE routes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id),
    planet_id TEXT NOT NULL,
    from_facility_id INTEGER NOT NULL REFERENCES facilities(id),
    to_facility_id INTEGER NOT NULL REFERENCES facilities(id)
  );
  CREATE TABLE research (
    company_id INTEGER NOT NULL REFERENCES companies(id),
    tech_id TEXT NOT NULL,
    unlocked_at INTEGER NOT NULL,
    PRIMARY KEY (company_id, tech_id)
  );
  CREATE TABLE interior_modules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    facility_id INTEGER NOT NULL REFERENCES facilities(id),
    position INTEGER NOT NULL,
    module_type TEXT NOT NULL,
    x INTEGER NOT NULL,
    z INTEGER NOT NULL,
    level INTEGER NOT NULL,
    direction TEXT
  );
  CREATE INDEX interior_by_facility ON interior_modules(facility_id, position);
  CREATE TABLE inventory (
    warehouse_id INTEGER NOT NULL REFERENCES facilities(id),
    resource_type TEXT NOT NULL,
    amount INTEGER NOT NULL,
    PRIMARY KEY (warehouse_id, resource_type)
  );
  CREATE TABLE ship_routes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id),
    warehouse_id INTEGER NOT NULL REFERENCES facilities(id),
    percent_to_send INTEGER NOT NULL
  );
  CREATE TABLE planet_ticks (
    company_id INTEGER NOT NULL REFERENCES companies(id),
    planet_id TEXT NOT NULL,
    figures TEXT NOT NULL,
    PRIMARY KEY (company_id, planet_id)
  );
  CREATE TABLE action_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    player_id INTEGER NOT NULL REFERENCES players(id),
    action TEXT NOT NULL,
    detail TEXT NOT NULL,
    at INTEGER NOT NULL
  );
  CREATE INDEX action_log_by_player ON action_log(player_id);
  `,
  // Tokens get a lifetime (those already issued keep 30 days from their issue); expired tokens and
  // invitations are pruned by expiry; the action log is trimmed per player along its order; company
  // names are kept trimmed, as the player sees them (the characters are those String.trim removes
  // that a name may hold: control characters were always refused).
  `
  ALTER TABLE access_tokens ADD COLUMN expires_at INTEGER NOT NULL DEFAULT 0;
  UPDATE access_tokens SET expires_at = created_at + 2592000000;
  CREATE INDEX access_tokens_by_expiry ON access_tokens(expires_at);
  CREATE INDEX access_tokens_by_player ON access_tokens(player_id, created_at);
  CREATE INDEX invites_by_expiry ON invites(expires_at);
  CREATE INDEX invites_by_inviter ON invites(inviter_id, expires_at);
  DROP INDEX action_log_by_player;
  CREATE INDEX action_log_by_player ON action_log(player_id, id);
  UPDATE companies SET name = trim(name, char(32, 160, 5760, 8192, 8193, 8194, 8195, 8196, 8197, 8198, 8199, 8200, 8201, 8202, 8239, 8287, 12288, 65279));
  `,
  // Administrators are accounts an operator promoted by name once they existed (the service
  // command "admin add"); the grant follows the account, never a name that anyone may register.
  `
  CREATE TABLE admins (
    player_id INTEGER PRIMARY KEY REFERENCES players(id),
    granted_at INTEGER NOT NULL
  );
  `,
  // Each sales route keeps what it sold at the last tick (units per resource), which is what it
  // brings: the stock left after the sale says nothing of it.
  `
  ALTER TABLE ship_routes ADD COLUMN last_sales TEXT NOT NULL DEFAULT '{}';
  `,
];

/** Opens (creating when needed) the database of a data folder, or an in-memory one for ':memory:'. */
export function openDatabase(data: string): { db: Db; location: string } {
  let location: string;
  if (data === ':memory:') {
    location = ':memory:';
  } else {
    // The folder holds every account's hashes and the action logs: readable by its owner only.
    // A folder that exists is left as its owner set it; the database files are ours and kept private.
    fs.mkdirSync(data, { recursive: true, mode: 0o700 });
    location = path.join(data, databaseFileName);
    fs.closeSync(fs.openSync(location, 'a', 0o600));
    for (const suffix of ['', '-wal', '-shm']) {
      try {
        fs.chmodSync(location + suffix, 0o600);
      } catch (err) {
        if ((err as NodeJS.ErrnoException).code !== 'ENOENT') throw err;
      }
    }
  }
  // SQLite gives the -wal and -shm files the database file's permissions.
  const db = new Database(location);
  try {
    if (location !== ':memory:') db.pragma('journal_mode = WAL');
    db.pragma('synchronous = FULL');
    db.pragma('foreign_keys = ON');
    db.pragma('busy_timeout = 5000');
    migrate(db);
  } catch (err) {
    db.close();
    throw err;
  }
  return { db, location };
}

export function schemaVersion(db: Db): number {
  const row = db.prepare('SELECT version FROM schema_version').get() as { version: number } | undefined;
  return row ? row.version : 0;
}

function migrate(db: Db): void {
  db.exec('CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)');
  if (!db.prepare('SELECT version FROM schema_version').get()) {
    db.prepare('INSERT INTO schema_version (version) VALUES (0)').run();
  }
  const current = schemaVersion(db);
  if (current > migrations.length) {
    throw new Error(`the data folder holds schema version ${current}, newer than this service (${migrations.length})`);
  }
  for (let v = current; v < migrations.length; v++) {
    db.transaction(() => {
      db.exec(migrations[v]);
      db.prepare('UPDATE schema_version SET version = ?').run(v + 1);
    })();
  }
}
