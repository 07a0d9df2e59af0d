// The editing rules of a module list, as plain functions from a list to the next list. The
// editor casts its rays and hands the cells it found here; nothing here touches the scene.
import { tr } from '../core/locale';
import { conveyorOffset, conveyorSource, formatDirection } from '@vexmoor/rules/chain';
import type { InteriorModule } from '../core/types';

export interface Cell {
  x: number;
  z: number;
}

/** A record the client creates carries "mod_" and the time until the service gives it an id. */
export function newModuleId(now: number = Date.now()): string {
  return `mod_${now}`;
}

export function isConveyor(m: InteriorModule): boolean {
  return m.moduleType === 'conveyor';
}

/** The module (not conveyor) standing on a cell, if any. */
export function moduleAt(list: readonly InteriorModule[], x: number, z: number): InteriorModule | undefined {
  // A plain loop: the ghost asks this every frame.
  for (const m of list) if (m.x === x && m.z === z && !isConveyor(m)) return m;
  return undefined;
}

/** The conveyor leaving a cell, if any (stored at the cell moved by the conveyor offset). */
export function outgoingConveyor(list: readonly InteriorModule[], x: number, z: number): InteriorModule | undefined {
  return list.find((m) => isConveyor(m) && m.x === x + conveyorOffset && m.z === z + conveyorOffset);
}

/** The cell a record stands for: a module's own cell, a conveyor's source cell. */
export function recordCell(m: InteriorModule): Cell {
  return isConveyor(m) ? conveyorSource(m) : { x: m.x, z: m.z };
}

/** True when a cell lies on a floor of this half extent. */
export function insideGrid(halfExtent: number, x: number, z: number): boolean {
  return Math.abs(x) < halfExtent && Math.abs(z) < halfExtent;
}

/**
 * Places a module of `type` on (x, z): the next list, or null when the cell is off the floor or
 * already holds a module (a conveyor stored there does not count).
 */
export function placeModule(
  list: readonly InteriorModule[],
  type: string,
  x: number,
  z: number,
  halfExtent: number,
  id: string,
): InteriorModule[] | null {
  if (!insideGrid(halfExtent, x, z) || moduleAt(list, x, z)) return null;
  return [...list, { id, moduleType: type, x, z, level: 1, direction: null }];
}

/**
 * Removes every record stored at (x, z). A module takes its outgoing conveyor with it; the
 * conveyors that lead into it stay.
 */
export function deleteAt(list: readonly InteriorModule[], x: number, z: number): InteriorModule[] {
  const removed = list.filter((m) => m.x === x && m.z === z);
  if (removed.length === 0) return [...list];
  const takesConveyor = removed.some((m) => !isConveyor(m));
  return list.filter((m) => {
    if (m.x === x && m.z === z) return false;
    if (takesConveyor && isConveyor(m) && m.x === x + conveyorOffset && m.z === z + conveyorOffset) return false;
    return true;
  });
}

export const outgoingTakenText = (): string => tr('interior.outgoingTaken');

export type ConveyorStep =
  | { kind: 'ignore' }
  | { kind: 'pick'; from: Cell }
  | { kind: 'cancel' }
  | { kind: 'refuse'; message: string }
  | { kind: 'add'; list: InteriorModule[] };

/**
 * One click of the conveyor tool. `hit` is the record of the mesh under the pointer (null for no
 * hit, undefined for a mesh without a record); `from` the source picked before, if any.
 */
export function conveyorClick(
  list: readonly InteriorModule[],
  from: Cell | null,
  hit: InteriorModule | null | undefined,
  id: string,
): ConveyorStep {
  if (hit === null) return from ? { kind: 'cancel' } : { kind: 'ignore' };
  if (hit === undefined || isConveyor(hit)) return { kind: 'ignore' };
  if (!from) return { kind: 'pick', from: { x: hit.x, z: hit.z } };
  if (hit.x === from.x && hit.z === from.z) return { kind: 'cancel' };
  if (outgoingConveyor(list, from.x, from.z)) return { kind: 'refuse', message: outgoingTakenText() };
  const conveyor: InteriorModule = {
    id,
    moduleType: 'conveyor',
    x: from.x + conveyorOffset,
    z: from.z + conveyorOffset,
    level: 1,
    direction: formatDirection(hit.x, hit.z),
  };
  return { kind: 'add', list: [...list, conveyor] };
}

/**
 * A module list as the service sent it, or null when it is not one (not a list, or a record
 * without a type or with cells that are not integers). A list that cannot be read is never
 * taken in part: the editor would otherwise save the remains over the stored interior.
 */
export function readModuleList(value: unknown): InteriorModule[] | null {
  if (!Array.isArray(value)) return null;
  const list: InteriorModule[] = [];
  for (const item of value) {
    if (!item || typeof item !== 'object') return null;
    const r = item as Record<string, unknown>;
    if (typeof r.moduleType !== 'string' || !Number.isInteger(r.x) || !Number.isInteger(r.z)) return null;
    const level = Number.isInteger(r.level) && (r.level as number) >= 1 ? (r.level as number) : 1;
    const direction = typeof r.direction === 'string' ? r.direction : null;
    const id = typeof r.id === 'string' || typeof r.id === 'number' ? r.id : undefined;
    list.push({ id, moduleType: r.moduleType, x: r.x as number, z: r.z as number, level, direction });
  }
  return list;
}
