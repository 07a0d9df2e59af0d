// The figures the palette shows and the service charges, written out from the game's tables
// rather than read back from the code under test.
import { describe, expect, it } from 'vitest';
import { FacilityCosts, facilityCost, isFacilityType } from '../src/facilities';
import { ResearchCatalogue, isToolLocked, unlockedTools } from '../src/research';

describe('research catalogue', () => {
  const table = [
    { id: 'basic_transport', name: 'Transport Réseau', cost: 250, requires: [], unlocks: ['route'] },
    { id: 'metallurgy', name: 'Métallurgie', cost: 500, requires: ['basic_transport'], unlocks: ['smelter'] },
    { id: 'logistics', name: 'Hub Logistique', cost: 400, requires: ['basic_transport'], unlocks: ['depot'] },
    { id: 'advanced_mining', name: 'Extraction Avancée', cost: 700, requires: ['metallurgy'], unlocks: ['extractor_upgrade'] },
  ];

  it('holds the four technologies in tree order with their costs, prerequisites and unlocks', () => {
    expect(ResearchCatalogue.map(({ id, name, cost, requires, unlocks }) => ({ id, name, cost, requires, unlocks }))).toEqual(table);
  });

  it('names only technologies of the catalogue as prerequisites, each before its dependants', () => {
    const seen = new Set<string>();
    for (const tech of ResearchCatalogue) {
      for (const r of tech.requires) expect(seen.has(r), `${tech.id} needs ${r}`).toBe(true);
      seen.add(tech.id);
    }
  });
});

describe('research unlocks of palette tools', () => {
  it.each([
    { tool: 'route', techs: [], locked: true },
    { tool: 'route', techs: ['metallurgy'], locked: true },
    { tool: 'route', techs: ['basic_transport'], locked: false },
    { tool: 'mining_building', techs: [], locked: false },
    { tool: 'something_else', techs: [], locked: false },
  ])('$tool with $techs: locked $locked', ({ tool, techs, locked }) => {
    expect(isToolLocked(tool, techs)).toBe(locked);
  });

  it('collects the tools of the held technologies only', () => {
    expect([...unlockedTools(['basic_transport', 'logistics'])]).toEqual(['route']);
    expect(unlockedTools([]).size).toBe(0);
  });
});

describe('facility costs', () => {
  it.each([
    ['mining_building', 300],
    ['warehouse', 0],
    ['route', 0],
    ['toString', 0],
    ['__proto__', 0],
  ])('%s costs %d', (type, cost) => {
    expect(facilityCost(type)).toBe(cost);
  });

  it('places only surface buildings', () => {
    expect(['mining_building', 'warehouse', 'route', 'constructor', 7].map(isFacilityType)).toEqual([true, true, false, false, false]);
    expect(Object.keys(FacilityCosts).sort()).toEqual(['mining_building', 'route', 'warehouse']);
  });
});
