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

export function chainStatusLine(status: ChainStatus): StatusLine {
  if (status.hasAll) return { text: tr('interior.chainComplete'), ok: true };
  if (status.missingTypes.length > 0) return { text: tr('interior.missing', { types: status.missingTypes.map(moduleLabel).join(', ') }), ok: false };
  return { text: tr('interior.unwired', { types: status.unwiredTypes.map(moduleLabel).join(', ') }), ok: false };
}

export interface ProductionLine {
  /** "+24/min" with a complete chain, "— inactif" otherwise. */
  rate: string;
  /** "2/tick · 1 foreuse(s) nv.1" with a complete chain, else null. */
  detail: string | null;
  ok: boolean;
}

/** Where the building stands, as far as its output depends on it. */
export interface ProductionSite {
  /** Richness (0 to 1) of the planet's metal ore. */
  richness: number;
  /** A transport route joins the building to its planet's warehouse. */
  linked: boolean;
  /** The company's researched technologies. */
  techs: readonly string[];
}

/** Ticks of five seconds in a minute. */
const TICKS_PER_MINUTE = 12;

/**
 * The metal plates the building makes, per minute and per tick, as the service's tick will
 * deliver them (`buildingOutput`: chain, ore richness, haul and research), with the number of
 * drills and their average level.
 */
export function productionLine(list: readonly InteriorModule[], site: ProductionSite, status: ChainStatus = chainStatus(list)): ProductionLine {
  if (!status.hasAll) return { rate: tr('interior.inactive'), detail: null, ok: false };
  const plates = buildingOutput({ modules: list, richness: site.richness, linked: site.linked, techs: site.techs }).metal_plate ?? 0;
  const drills = chainProduction(list, status);
  return {
    rate: `+${TICKS_PER_MINUTE * plates}/min`,
    detail: tr('interior.detail', { plates, drills: drills.extractors, level: Math.round(drills.averageLevel) }),
    ok: true,
  };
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
