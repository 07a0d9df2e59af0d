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

describe('production line', () => {
  it.each([
    ['one drill of level 1', chain(), '+24/min', '2/tick · 1 foreuse(s) nv.1'],
    ['two drills of level 1', chain(mod('extractor', 3, 3)), '+60/min', '5/tick · 2 foreuse(s) nv.1'],
    ['drills of levels 1 and 2 (V 1.5 shown rounded)', chain(mod('extractor', 3, 3, 2)), '+84/min', '7/tick · 2 foreuse(s) nv.2'],
    ['three drills of levels 1, 1, 2 (exact sum, not 9.99…)', chain(mod('extractor', 3, 3), mod('extractor', 2, 3, 2)), '+120/min', '10/tick · 3 foreuse(s) nv.1'],
  ])('complete chain, %s', (_name, list, rate, detail) => {
    expect(productionLine(list)).toEqual({ rate, detail, ok: true });
  });

  it('an incomplete chain is idle whatever its drills', () => {
    expect(productionLine([mod('extractor', 0, 0), mod('extractor', 1, 0)])).toEqual({ rate: '— inactif', detail: null, ok: false });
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
