// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { InteriorModule } from '../../core/types';
import { chainStatus, chainStatusLine, productionLine, statusLightColor, wiredCells } from '../../interior/status';

const mod = (moduleType: string, x: number, z: number, level = 1): InteriorModule => ({ moduleType, x, z, level, direction: null });
const conv = (from: [number, number], to: [number, number]): InteriorModule => ({ moduleType: 'conveyor', x: from[0] + 50, z: from[1] + 50, level: 1, direction: `${to[0]},${to[1]}` });

// One of each required module on a row, wired drill -> smelter -> constructor -> pad.
const chain = (...extraDrills: InteriorModule[]): InteriorModule[] => [
  mod('extractor', -2, 0),
  mod('foundry', -1, 0),
  mod('constructor', 0, 0),
  mod('landing_pad', 1, 0),
  conv([-2, 0], [-1, 0]),
  conv([-1, 0], [0, 0]),
  conv([0, 0], [1, 0]),
  ...extraDrills,
];

describe('chain status line', () => {
  it.each([
    ['an empty floor', [], 'Manque : Foreuse, Fonderie, Constructeur, Pad drone', false],
    ['missing types win over unwired ones', [mod('foundry', 0, 0), mod('extractor', 1, 1)], 'Manque : Constructeur, Pad drone', false],
    [
      'only the drill and the smelter linked',
      [mod('extractor', -2, 0), mod('foundry', -1, 0), mod('constructor', 0, 0), mod('landing_pad', 1, 0), conv([-2, 0], [-1, 0])],
      'Relier via convoyeur : Constructeur, Pad drone',
      false,
    ],
    ['a complete chain', chain(), '✓ Chaîne complète — production active', true],
    [
      'a conveyor into an emptied cell still wires its source',
      [...chain().slice(0, 4), conv([-2, 0], [-1, 0]), conv([-1, 0], [0, 0]), conv([1, 0], [3, 3])],
      '✓ Chaîne complète — production active',
      true,
    ],
  ])('%s', (_name, list, text, ok) => {
    expect(chainStatusLine(chainStatus(list as InteriorModule[]))).toEqual({ text, ok });
  });
});

describe('production line: what the service tick will deliver to the warehouse', () => {
  const rich = { richness: 1, linked: true, techs: [] };
  const rows = (line: ReturnType<typeof productionLine>) => line.rows.map((r) => `${r.label} ${r.rate}`);
  it.each([
    // 4 ore a drill -> one foundry smelts 4 into 2 ingots -> the constructor presses 2 plates
    ['one drill, rich ore, route to the warehouse', chain(), rich, ['Plaque métal +24/min'], '2/tick · 1 foreuse(s) nv.1'],
    // no route: the pad moves half the ore, 2 -> 1 ingot -> 1 plate
    ['one drill, rich ore, no route', chain(), { ...rich, linked: false }, ['Plaque métal +12/min'], '1/tick · 1 foreuse(s) nv.1'],
    // 10 ore dug, one foundry takes 4: 2 plates and the 6 ore left over reach the warehouse as ore
    ['drills of levels 1 and 2, one foundry', chain(mod('extractor', 3, 3, 2)), rich, ['Plaque métal +24/min', 'Minerai métal +72/min'], '2/tick · 2 foreuse(s) nv.2'],
    // floor(4 x 0.35 x 1) = 1 ore: too little for an ingot, delivered as ore (the detail gives that row's figure)
    ['poor ore, route', chain(), { richness: 0.35, linked: true, techs: [] }, ['Minerai métal +12/min'], '1/tick · 1 foreuse(s) nv.1'],
  ])('complete chain, %s', (_name, list, site, expected, detail) => {
    const line = productionLine(list, site);
    expect(rows(line)).toEqual(expected);
    expect(line).toMatchObject({ detail, ok: true, reason: null });
  });

  it.each([
    // floor(4 x 0.3 x 0.5) = 0 ore
    ['poor ore without a route', { richness: 0.3, linked: false, techs: [] }, 'Trop peu de minerai extrait pour livrer quoi que ce soit : ajoutez des foreuses ou une route de transport vers l’entrepôt.'],
    ['a planet without ore', { ...rich, richness: 0 }, 'Pas de minerai de métal sur cette planète : les foreuses n’extraient rien.'],
    ['a planet without the warehouse', { ...rich, hasWarehouse: false }, 'Pas d’entrepôt sur cette planète : rien n’est livré.'],
  ])('a complete chain that delivers nothing says why: %s', (_name, site, reason) => {
    const line = productionLine(chain(), site);
    expect(line).toMatchObject({ rows: [], ok: false, reason });
    expect(chainStatusLine(chainStatus(chain()), false)).toEqual({ text: '✓ Chaîne complète — aucune production', ok: false });
  });

  it('an incomplete chain shows the ore it scrapes, as the tick delivers it', () => {
    // max(1, floor(3 x 1 x 0.5)) = 1 ore a tick without a route
    const line = productionLine([mod('extractor', 0, 0), mod('extractor', 1, 0)], { ...rich, linked: false });
    expect(rows(line)).toEqual(['Minerai métal +12/min']);
    expect(line).toMatchObject({ ok: false, detail: null, reason: null });
  });
});

describe('status lights', () => {
  // Drill A wired to the smelter; drill B loose; the constructor and the pad placed but loose.
  const list = [mod('extractor', 0, 0), mod('extractor', 2, 2), mod('foundry', 1, 0), mod('constructor', -1, -1), mod('landing_pad', -2, 2), conv([0, 0], [1, 0]), mod('reactor', 3, 3)];
  const status = chainStatus(list);
  const wired = wiredCells(list);

  it.each([
    ['a wired drill', 0, 0xfbbf24],
    ['a loose drill while another drill is wired', 1, 0xef4444],
    ['a wired smelter', 2, 0xfbbf24],
    ['a loose constructor, no constructor wired', 3, 0xf97316],
    ['a conveyor', 5, null],
    ['a type the catalogue does not know', 6, null],
  ])('%s', (_name, index, color) => {
    expect(statusLightColor(list[index], status, wired)).toBe(color);
  });

  it('every module is green in a complete chain, wired or not', () => {
    const full = chain(mod('extractor', 3, 3));
    expect(full.slice(0, 4).concat(full[7]).map((m) => statusLightColor(m, chainStatus(full), wiredCells(full)))).toEqual(Array(5).fill(0x22c55e));
  });
});
