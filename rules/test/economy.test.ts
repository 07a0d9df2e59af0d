import { describe, expect, it } from 'vitest';
import type { ChainModule } from '../src/chain';
import { buildingOutput, interiorCharge, moduleCost, oreRichness, reliefGrant, type Delivery } from '../src/economy';

const m = (moduleType: string, x: number, z: number, level = 1): ChainModule => ({ moduleType, x, z, level, direction: null });
const conveyor = (sx: number, sz: number, dx: number, dz: number): ChainModule => ({ moduleType: 'conveyor', x: sx + 50, z: sz + 50, level: 1, direction: `${dx},${dz}` });

/** A wired chain: extractors at the given levels in column x = -3, then `foundries` foundries and `constructors` constructors. */
function chain(extractorLevels: number[], foundries = 1, constructors = 1): ChainModule[] {
  const mods: ChainModule[] = extractorLevels.map((level, i) => m('extractor', -3, i - 2, level));
  for (let i = 0; i < foundries; i++) mods.push(m('foundry', -1, i - 2));
  for (let i = 0; i < constructors; i++) mods.push(m('constructor', 1, i - 2));
  mods.push(m('landing_pad', 3, 0));
  mods.push(conveyor(-3, -2, -1, -2), conveyor(-1, -2, 1, -2), conveyor(1, -2, 3, 0));
  return mods;
}

describe('buildingOutput', () => {
  // what, modules, richness, linked, techs → delivery
  const cases: [string, ChainModule[], number, boolean, string[], Delivery][] = [
    ['no chain, unlinked, rich deposit', [m('extractor', 0, 0)], 1, false, [], { metal_ore: 1 }],
    ['no chain, poor deposit still scrapes one', [], 0.35, false, [], { metal_ore: 1 }],
    ['no chain, linked', [], 1, true, [], { metal_ore: 3 }],
    ['no ore on the planet', chain([1]), 0, true, ['metallurgy'], {}],
    ['chain unlinked digs half', chain([1]), 1, false, [], { metal_plate: 1 }],
    ['chain linked at richness 0.6', chain([1]), 0.6, true, [], { metal_plate: 1 }],
    ['foundry is the bottleneck', chain([1, 1]), 1, true, [], { metal_ore: 4, metal_plate: 2 }],
    ['metallurgy raises the foundry', chain([1, 1]), 1, true, ['metallurgy'], { metal_ore: 2, metal_plate: 2, metal_ingot: 1 }],
    ['a second constructor presses the spare ingot', chain([1, 1], 1, 2), 1, true, ['metallurgy'], { metal_ore: 2, metal_plate: 3 }],
    ['logistics adds a quarter to linked buildings', chain([1]), 1, true, ['logistics'], { metal_ore: 1, metal_plate: 2 }],
    ['logistics does nothing unlinked', chain([1]), 1, false, ['logistics'], { metal_plate: 1 }],
    ['level-2 extractors dig half as much again', chain([2, 2], 3, 3), 1, true, ['metallurgy'], { metal_plate: 6 }],
    ['one foundry caps the plates', chain([1, 1, 1]), 1, true, [], { metal_ore: 8, metal_plate: 2 }],
    ['drills beyond the deposit dig nothing more', chain([1, 1, 1, 1, 1, 1, 1, 1]), 1, true, [], { metal_ore: 8, metal_plate: 2 }],
    ['three level-2 extractors dig 18 at richness 1', chain([2, 2, 2], 3, 5), 1, true, ['metallurgy'], { metal_plate: 9 }],
    ['the best three extractors dig', chain([1, 2, 1, 2, 2]), 1, true, [], { metal_ore: 14, metal_plate: 2 }],
    ['the deposit cap scales with richness', chain([1, 1, 1, 1], 5, 5), 0.5, true, ['metallurgy'], { metal_plate: 3 }],
    ['richness above 1 counts as 1', chain([1]), 7, true, [], { metal_plate: 2 }],
  ];
  it.each(cases)('%s', (_what, modules, richness, linked, techs, expected) => {
    expect(buildingOutput({ modules, richness, linked, techs })).toEqual(expected);
  });

  it('unreadable richness produces nothing', () => {
    expect(buildingOutput({ modules: chain([1]), richness: Number.NaN, linked: true, techs: [] })).toEqual({});
  });
});

describe('interiorCharge', () => {
  const base = chain([1]);
  it.each([
    ['a first complete chain', [], base, 50 + 80 + 100 + 60 + 3 * 5],
    ['moving modules is free', base, base.map((x) => (x.moduleType === 'landing_pad' ? { ...x, z: 2 } : x)), 0],
    ['removing is free and not refunded', base, base.slice(1), 0],
    ['one more extractor', base, [...base, m('extractor', 0, 3)], 50],
    ['upgrading an extractor pays the level-2 price', base, base.map((x) => (x.moduleType === 'extractor' ? { ...x, level: 2 } : x)), 120],
    ['thirty drills', [], Array.from({ length: 30 }, (_, i) => m('extractor', (i % 7) - 3, Math.floor(i / 7) - 3)), 1500],
  ] as [string, ChainModule[], ChainModule[], number][])('%s', (_what, before, after, cost) => {
    expect(interiorCharge(before, after)).toBe(cost);
  });

  it('unknown module types cost nothing', () => {
    expect(moduleCost('reactor')).toBe(0);
  });
});

describe('relief', () => {
  it.each([
    [0, 5],
    [250, 5],
    [298, 2],
    [300, 0],
    [5000, 0],
    [Number.NaN, 0],
  ])('%d credits get %d', (credits, grant) => {
    expect(reliefGrant(credits)).toBe(grant);
  });

  it('ore richness is the best metal ore deposit, 0 without one', () => {
    expect(oreRichness([{ resourceType: 'water', richness: 0.9 }, { resourceType: 'metal_ore', richness: 0.4 }])).toBe(0.4);
    expect(oreRichness([{ resourceType: 'water', richness: 0.9 }])).toBe(0);
    expect(oreRichness(undefined)).toBe(0);
  });
});
