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

describe('production line: the plates the service tick will deliver', () => {
  const rich = { richness: 1, linked: true, techs: [] };
  it.each([
    // 4 ore a drill -> one foundry smelts 4 into 2 ingots -> the constructor presses 2 plates
    ['one drill, rich ore, route to the warehouse', chain(), rich, '+24/min', '2/tick · 1 foreuse(s) nv.1'],
    // no route: the pad moves half the ore, 2 -> 1 ingot -> 1 plate
    ['one drill, rich ore, no route', chain(), { ...rich, linked: false }, '+12/min', '1/tick · 1 foreuse(s) nv.1'],
    // 10 ore dug but one foundry takes 4; V = 1.5 is shown rounded
    ['drills of levels 1 and 2, one foundry', chain(mod('extractor', 3, 3, 2)), rich, '+24/min', '2/tick · 2 foreuse(s) nv.2'],
    // floor(4 x 0.3 x 0.5) = 0 ore: the chain runs and makes nothing
    ['poor ore, no route', chain(), { richness: 0.3, linked: false, techs: [] }, '+0/min', '0/tick · 1 foreuse(s) nv.1'],
    ['a planet without ore', chain(), { ...rich, richness: 0 }, '+0/min', '0/tick · 1 foreuse(s) nv.1'],
  ])('complete chain, %s', (_name, list, site, rate, detail) => {
    expect(productionLine(list, site)).toEqual({ rate, detail, ok: true });
  });

  it('an incomplete chain is idle whatever its drills and its site', () => {
    expect(productionLine([mod('extractor', 0, 0), mod('extractor', 1, 0)], rich)).toEqual({ rate: '— inactif', detail: null, ok: false });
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
