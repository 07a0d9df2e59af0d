// What the panel and the status lights say about a module list: the same chain rules and
// production figures the service's tick applies, turned into the panel's texts and colours.
import { tr } from '../core/locale';
import { chainProduction, chainStatus, isWiredCell, wiredCells, type ChainStatus } from '@vexmoor/rules/chain';
import { buildingOutput } from '@vexmoor/rules/economy';
import type { InteriorModule } from '../core/types';
import { isCatalogueModule, moduleLabel, STATUS_COMPLETE, STATUS_LOOSE, STATUS_UNWIRED_TYPE, STATUS_WIRED } from './catalogue';


export interface StatusLine {
  text: string;
  ok: boolean;
}

/** The chain's state; a complete chain that delivers nothing (`producing` false) says so. */
export function chainStatusLine(status: ChainStatus, producing = true): StatusLine {
  if (status.hasAll) return producing ? { text: tr('interior.chainComplete'), ok: true } : { text: tr('interior.chainCompleteIdle'), ok: false };
  if (status.missingTypes.length > 0) return { text: tr('interior.missing', { types: status.missingTypes.map(moduleLabel).join(', ') }), ok: false };
  return { text: tr('interior.unwired', { types: status.unwiredTypes.map(moduleLabel).join(', ') }), ok: false };
}

/** One resource the building delivers to its warehouse. */
export interface ProductionRow {
  resourceType: 'metal_plate' | 'metal_ingot' | 'metal_ore';
  label: string;
  perTick: number;
  /** "+24/min". */
  rate: string;
}

export interface ProductionLine {
  /** What reaches the warehouse each tick, plates first; empty when nothing does. */
  rows: ProductionRow[];
  /** "2/tick · 1 foreuse(s) nv.1" with a complete chain (the first row's figure), else null. */
  detail: string | null;
  /** The chain is complete and something reaches the warehouse. */
  ok: boolean;
  /** Why nothing reaches the warehouse, or null when something does. */
  reason: string | null;
}

/** Where the building stands, as far as its output depends on it. */
export interface ProductionSite {
  /** Richness (0 to 1) of the planet's metal ore. */
  richness: number;
  /** A transport route joins the building to its planet's warehouse. */
  linked: boolean;
  /** The company's researched technologies. */
  techs: readonly string[];
  /** The planet holds the company's warehouse (nothing is delivered without one); true when not known. */
  hasWarehouse?: boolean;
}

/** Ticks of five seconds in a minute. */
const TICKS_PER_MINUTE = 12;

const ROW_ORDER = [
  ['metal_plate', 'interior.plate'],
  ['metal_ingot', 'interior.prod.ingot'],
  ['metal_ore', 'interior.prod.ore'],
] as const;

/**
 * What the building delivers to its warehouse, per tick and per minute, as the service's tick
 * will (`buildingOutput`: chain, ore richness, haul and research): plates, and the ingots and ore
 * a stage could not take; a building without a complete chain still scrapes some ore. When
 * nothing arrives, the reason.
 */
export function productionLine(list: readonly InteriorModule[], site: ProductionSite, status: ChainStatus = chainStatus(list)): ProductionLine {
  const output = site.hasWarehouse === false ? {} : buildingOutput({ modules: list, richness: site.richness, linked: site.linked, techs: site.techs });
  const rows: ProductionRow[] = [];
  for (const [resourceType, key] of ROW_ORDER) {
    const perTick = output[resourceType] ?? 0;
    if (perTick > 0) rows.push({ resourceType, label: tr(key), perTick, rate: `+${TICKS_PER_MINUTE * perTick}/min` });
  }
  let reason: string | null = null;
  if (rows.length === 0) {
    if (site.hasWarehouse === false) reason = tr('interior.prod.noWarehouse');
    else if (!(site.richness > 0)) reason = tr('interior.prod.noOre');
    else reason = tr('interior.prod.tooLittleOre');
  }
  let detail: string | null = null;
  if (status.hasAll) {
    const drills = chainProduction(list, status);
    // the figure of the row it stands under (plates when any arrive), so that "0/tick" never sits below "+12/min"
    const plates = rows[0]?.perTick ?? 0;
    detail = tr('interior.detail', { plates, drills: drills.extractors, level: Math.round(drills.averageLevel) });
  }
  return { rows, detail, ok: status.hasAll && rows.length > 0, reason };
}

/** Number of records of each type in the list. */
export function countByType(list: readonly InteriorModule[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const m of list) counts.set(m.moduleType, (counts.get(m.moduleType) ?? 0) + 1);
  return counts;
}

/**
 * The colour of a module's status light, or null for records that get none (conveyors and types
 * the catalogue does not know). Green for a complete chain; orange for a module off the wires
 * whose type has no wired module at all; amber for a module on a wired cell; red for a module
 * off the wires while another of its type is on them.
 */
export function statusLightColor(m: InteriorModule, status: ChainStatus, wired: Set<string>): number | null {
  if (m.moduleType === 'conveyor' || !isCatalogueModule(m.moduleType)) return null;
  if (status.hasAll) return STATUS_COMPLETE;
  const onWire = isWiredCell(wired, m.x, m.z);
  if (!onWire && status.unwiredTypes.includes(m.moduleType)) return STATUS_UNWIRED_TYPE;
  if (onWire) return STATUS_WIRED;
  return STATUS_LOOSE;
}

export { chainStatus, wiredCells };
