// The production chain of a mining building's interior, as the editor shows it and the game
// service produces from it. Pure data in, data out.

/** A module record as far as the chain needs it. */
export interface ChainModule {
  moduleType: string;
  x: number;
  z: number;
  level?: number;
  direction?: string | null;
}

export interface ChainStatus {
  /** Every required type is present and at least one of its modules stands on a wired cell. */
  hasAll: boolean;
  /** Required types with no module at all, in `requiredModuleTypes` order. */
  missingTypes: string[];
  /** Required types present but with no module on a wired cell, in `requiredModuleTypes` order. */
  unwiredTypes: string[];
}

/** A conveyor is stored at its source cell moved by this much on both axes. */
export const conveyorOffset = 50;

export const requiredModuleTypes: readonly string[] = ['extractor', 'foundry', 'constructor', 'landing_pad'];

export const interiorModuleTypes: readonly string[] = [...requiredModuleTypes, 'conveyor'];

/** Half the side of the floor: cells have |x| and |z| strictly below it (7 x 7 cells at level 1). */
export function interiorHalfExtent(level: number): number {
  return 3 + Math.max(1, level);
}

/** True when (x, z) is a cell of the floor of a building of this level. */
export function isInteriorCell(level: number, x: number, z: number): boolean {
  const h = interiorHalfExtent(level);
  return Number.isInteger(x) && Number.isInteger(z) && Math.abs(x) < h && Math.abs(z) < h;
}

const directionPattern = /^(-?\d+),(-?\d+)$/;

/** The destination cell of a conveyor's `direction` text ("3,-2"), or null when unreadable. */
export function parseDirection(direction: unknown): { x: number; z: number } | null {
  if (typeof direction !== 'string') return null;
  const m = directionPattern.exec(direction);
  if (!m) return null;
  const x = Number(m[1]);
  const z = Number(m[2]);
  if (!Number.isSafeInteger(x) || !Number.isSafeInteger(z)) return null;
  return { x, z };
}

export function formatDirection(x: number, z: number): string {
  return `${x},${z}`;
}

/** Source cell of a conveyor record. */
export function conveyorSource(module: ChainModule): { x: number; z: number } {
  return { x: module.x - conveyorOffset, z: module.z - conveyorOffset };
}

function cellKey(x: number, z: number): string {
  return `${x},${z}`;
}

/** Cells where a readable conveyor starts or ends, as "x,z" keys. Direction does not matter. */
export function wiredCells(modules: readonly ChainModule[]): Set<string> {
  const cells = new Set<string>();
  for (const m of modules) {
    if (m.moduleType !== 'conveyor') continue;
    const to = parseDirection(m.direction);
    if (!to) continue;
    const from = conveyorSource(m);
    cells.add(cellKey(from.x, from.z));
    cells.add(cellKey(to.x, to.z));
  }
  return cells;
}

export function isWiredCell(cells: Set<string>, x: number, z: number): boolean {
  return cells.has(cellKey(x, z));
}

export function chainStatus(modules: readonly ChainModule[]): ChainStatus {
  const wired = wiredCells(modules);
  const missingTypes: string[] = [];
  const unwiredTypes: string[] = [];
  for (const type of requiredModuleTypes) {
    let present = false;
    let onWire = false;
    for (const m of modules) {
      if (m.moduleType !== type) continue;
      present = true;
      if (wired.has(cellKey(m.x, m.z))) {
        onWire = true;
        break;
      }
    }
    if (!present) missingTypes.push(type);
    else if (!onWire) unwiredTypes.push(type);
  }
  return { hasAll: missingTypes.length === 0 && unwiredTypes.length === 0, missingTypes, unwiredTypes };
}

export interface ChainProduction {
  /** Number of extractor modules. */
  extractors: number;
  /** Average extractor level, 1 without extractors. */
  averageLevel: number;
  /** Metal plates a tick: floor(E x 10 x V / 4) with a complete chain, else 0. */
  perTick: number;
  /** Twelve ticks of five seconds. */
  perMinute: number;
}

export function chainProduction(modules: readonly ChainModule[], status: ChainStatus = chainStatus(modules)): ChainProduction {
  let extractors = 0;
  let levelSum = 0;
  for (const m of modules) {
    if (m.moduleType !== 'extractor') continue;
    extractors += 1;
    levelSum += typeof m.level === 'number' && Number.isFinite(m.level) ? m.level : 1;
  }
  const averageLevel = extractors > 0 ? levelSum / extractors : 1;
  // E x V is the sum of the levels; using it keeps the product exact (1, 1, 2 gives 10, not 9.99…).
  const perTick = status.hasAll ? Math.floor((levelSum * 10) / 4) : 0;
  return { extractors, averageLevel, perTick, perMinute: 12 * perTick };
}
