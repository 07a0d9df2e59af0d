// The economy of a mining building: what its interior modules cost, what it delivers to its
// planet's warehouse each tick, and the relief that keeps a company able to build again. The game
// service charges and produces from these rules; the client may show the same figures.
import { chainStatus, type ChainModule } from './chain';
import { facilityCost } from './facilities';

/** Price in credits of one interior module of each type (level 1). */
export const ModuleCosts: Readonly<Record<string, number>> = {
  extractor: 50,
  foundry: 80,
  constructor: 100,
  landing_pad: 60,
  conveyor: 5,
};

/** A level-2 extractor (advanced mining) costs this much. */
export const UpgradedExtractorCost = 120;

/** Metal ore one level-1 extractor digs each tick on a deposit of richness 1. */
export const OrePerExtractor = 4;

/**
 * A deposit has room for this many extractors of one building (the best ones dig): drills beyond
 * it dig nothing more, so each extractor is a choice.
 */
export const DepositExtractors = 3;

/** Weight of an extractor's level in the ore it digs: level 2 digs 50 % more. */
export function extractorWeight(level: unknown): number {
  return level === 2 ? 1.5 : 1;
}

/** Ore a foundry smelts each tick (two ore make one ingot); metallurgy raises it. */
export const FoundryOre = 4;
export const FoundryOreWithMetallurgy = 6;
export const OrePerIngot = 2;

/** Ingots a constructor presses into plates each tick, one plate an ingot. */
export const ConstructorIngots = 2;

/**
 * Share of what a building digs that reaches its warehouse: its own landing pad moves half; a
 * transport route to the warehouse moves all of it; logistics hubs add a quarter on top.
 */
export const HaulUnlinked = 0.5;
export const HaulLinked = 1;
export const HaulLinkedWithLogistics = 1.25;

/** Ore a building without a complete chain scrapes each tick on a deposit of richness 1. */
export const IdleOre = 3;

/** Below this balance (the price of a mining building) a company receives relief every tick. */
export const ReliefThreshold = facilityCost('mining_building');
export const ReliefPerTick = 5;

/** Price of one module of this type and level; 0 for a type the table does not price. */
export function moduleCost(moduleType: string, level: unknown = 1): number {
  if (moduleType === 'extractor' && level === 2) return UpgradedExtractorCost;
  return Object.prototype.hasOwnProperty.call(ModuleCosts, moduleType) ? ModuleCosts[moduleType] : 0;
}

function countByKind(modules: readonly ChainModule[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const m of modules) {
    const key = `${m.moduleType}|${m.moduleType === 'extractor' && m.level === 2 ? 2 : 1}`;
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return counts;
}

/**
 * What saving `after` over `before` costs: each module beyond the number of that type and level
 * already installed is paid; moving modules is free and removed ones are not refunded.
 */
export function interiorCharge(before: readonly ChainModule[], after: readonly ChainModule[]): number {
  const had = countByKind(before);
  let total = 0;
  for (const [key, n] of countByKind(after)) {
    const extra = n - (had.get(key) ?? 0);
    if (extra <= 0) continue;
    const [type, level] = key.split('|');
    total += extra * moduleCost(type, Number(level));
  }
  return total;
}

export interface BuildingSite {
  /** The building's interior modules. */
  modules: readonly ChainModule[];
  /** Richness (0 to 1) of the planet's metal ore; 0 where there is none. */
  richness: number;
  /** A transport route joins the building to its planet's warehouse. */
  linked: boolean;
  /** The company's researched technologies. */
  techs: readonly string[];
}

/** Units of each resource the building delivers to its warehouse this tick (types with 0 left out). */
export type Delivery = Partial<Record<'metal_ore' | 'metal_ingot' | 'metal_plate', number>>;

export function haulFactor(linked: boolean, techs: readonly string[]): number {
  if (!linked) return HaulUnlinked;
  return techs.includes('logistics') ? HaulLinkedWithLogistics : HaulLinked;
}

/**
 * One tick of a mining building. With a complete chain: its extractors dig
 * floor(4 × Σ level weights of its best three extractors × richness × haul) ore; foundries smelt up to 4 ore each (6 with
 * metallurgy) into ingots, two ore an ingot; constructors press up to 2 ingots each into plates.
 * What a stage cannot take is delivered as it is. Without a complete chain it scrapes
 * max(1, floor(3 × richness × haul)) ore, or nothing where the planet has no ore.
 */
export function buildingOutput(site: BuildingSite): Delivery {
  const richness = Number.isFinite(site.richness) ? Math.min(1, Math.max(0, site.richness)) : 0;
  if (richness <= 0) return {};
  const haul = haulFactor(site.linked, site.techs);
  if (!chainStatus(site.modules).hasAll) {
    return { metal_ore: Math.max(1, Math.floor(IdleOre * richness * haul)) };
  }
  const extractors: number[] = [];
  let foundries = 0;
  let constructors = 0;
  for (const m of site.modules) {
    if (m.moduleType === 'extractor') extractors.push(extractorWeight(m.level));
    else if (m.moduleType === 'foundry') foundries += 1;
    else if (m.moduleType === 'constructor') constructors += 1;
  }
  extractors.sort((a, b) => b - a);
  let weights = 0;
  for (const w of extractors.slice(0, DepositExtractors)) weights += w;
  // a hair of tolerance against products such as 12 × 0.35 falling just short of a whole number
  const dug = Math.floor(OrePerExtractor * weights * richness * haul + 1e-9);
  const perFoundry = site.techs.includes('metallurgy') ? FoundryOreWithMetallurgy : FoundryOre;
  const ingots = Math.floor(Math.min(dug, foundries * perFoundry) / OrePerIngot);
  const plates = Math.min(ingots, constructors * ConstructorIngots);
  const out: Delivery = {};
  const ore = dug - ingots * OrePerIngot;
  if (ore > 0) out.metal_ore = ore;
  if (ingots - plates > 0) out.metal_ingot = ingots - plates;
  if (plates > 0) out.metal_plate = plates;
  return out;
}

/** Relief paid this tick to a company holding `credits`: up to 5, never past the threshold. */
export function reliefGrant(credits: number): number {
  if (!Number.isFinite(credits) || credits >= ReliefThreshold) return 0;
  return Math.min(ReliefPerTick, ReliefThreshold - credits);
}

/** The richness of a planet's metal ore, 0 without any. */
export function oreRichness(resources: readonly { resourceType: string; richness: number }[] | undefined): number {
  let best = 0;
  for (const r of resources ?? []) if (r.resourceType === 'metal_ore' && Number.isFinite(r.richness) && r.richness > best) best = r.richness;
  return best;
}
