import { describe, expect, it } from 'vitest';
import {
  chainProduction,
  chainStatus,
  interiorHalfExtent,
  isInteriorCell,
  parseDirection,
  type ChainModule,
} from '../src/chain';

const mod = (moduleType: string, x: number, z: number, level = 1): ChainModule => ({ moduleType, x, z, level, direction: null });
const conv = (from: [number, number], direction: string | null): ChainModule => ({ moduleType: 'conveyor', x: from[0] + 50, z: from[1] + 50, level: 1, direction });

const oneOfEach = [mod('extractor', 0, 0), mod('foundry', 1, 0), mod('constructor', 2, 0), mod('landing_pad', 3, 0)];

describe('chain status', () => {
  const cases: { name: string; modules: ChainModule[]; hasAll: boolean; missing: string[]; unwired: string[] }[] = [
    { name: 'empty floor', modules: [], hasAll: false, missing: ['extractor', 'foundry', 'constructor', 'landing_pad'], unwired: [] },
    { name: 'one of each, no conveyor', modules: oneOfEach, hasAll: false, missing: [], unwired: ['extractor', 'foundry', 'constructor', 'landing_pad'] },
    {
      name: 'only extractor and foundry linked: the rest unwired, in catalogue order',
      modules: [mod('landing_pad', 3, 0), mod('constructor', 2, 0), ...oneOfEach.slice(0, 2), conv([0, 0], '1,0')],
      hasAll: false,
      missing: [],
      unwired: ['constructor', 'landing_pad'],
    },
    {
      name: 'linked in a line',
      modules: [...oneOfEach, conv([0, 0], '1,0'), conv([1, 0], '2,0'), conv([2, 0], '3,0')],
      hasAll: true,
      missing: [],
      unwired: [],
    },
    {
      name: 'direction does not matter: conveyors may point backwards',
      modules: [...oneOfEach, conv([1, 0], '0,0'), conv([3, 0], '2,0')],
      hasAll: true,
      missing: [],
      unwired: [],
    },
    {
      name: 'a conveyor into an empty cell still wires its source',
      modules: [...oneOfEach, conv([0, 0], '1,0'), conv([2, 0], '-3,-3'), conv([3, 0], '3,3')],
      hasAll: true,
      missing: [],
      unwired: [],
    },
    {
      name: 'unreadable directions wire nothing',
      modules: [...oneOfEach, conv([0, 0], '1, 0'), conv([1, 0], null), conv([2, 0], '2;0'), conv([3, 0], '3,0,1')],
      hasAll: false,
      missing: [],
      unwired: ['extractor', 'foundry', 'constructor', 'landing_pad'],
    },
    {
      name: 'missing and unwired types are reported together',
      modules: [mod('extractor', 0, 0), mod('foundry', 1, 0), mod('constructor', 2, 0), conv([0, 0], '1,0')],
      hasAll: false,
      missing: ['landing_pad'],
      unwired: ['constructor'],
    },
    {
      name: 'one wired module of a type is enough',
      modules: [...oneOfEach, mod('extractor', -2, -2), conv([0, 0], '1,0'), conv([1, 0], '2,0'), conv([2, 0], '3,0')],
      hasAll: true,
      missing: [],
      unwired: [],
    },
  ];
  it.each(cases)('$name', ({ modules, hasAll, missing, unwired }) => {
    const status = chainStatus(modules);
    expect(status).toEqual({ hasAll, missingTypes: missing, unwiredTypes: unwired });
  });
});

describe('chain production', () => {
  const line = (levels: number[]) => {
    const extractors = levels.map((l, i) => mod('extractor', -3, i - 3, l));
    const wires = levels.map((_, i) => conv([-3, i - 3], '1,0'));
    return [...extractors, mod('foundry', 1, 0), mod('constructor', 2, 0), mod('landing_pad', 3, 0), ...wires, conv([1, 0], '2,0'), conv([2, 0], '3,0')];
  };
  it.each([
    { levels: [1], perTick: 2 },
    { levels: [1, 1], perTick: 5 },
    { levels: [1, 2], perTick: 7 },
    // E x V is exactly the sum of the levels: no 9.999… rounding down to 9.
    { levels: [1, 1, 2], perTick: 10 },
    { levels: [2, 2, 2, 2], perTick: 20 },
  ])('extractor levels $levels give $perTick a tick', ({ levels, perTick }) => {
    const p = chainProduction(line(levels));
    expect(p.perTick).toBe(perTick);
    expect(p.perMinute).toBe(12 * perTick);
    expect(p.extractors).toBe(levels.length);
  });

  it('an incomplete chain produces nothing; without extractors the average level is 1', () => {
    expect(chainProduction([mod('extractor', 0, 0), mod('extractor', 1, 1)]).perTick).toBe(0);
    expect(chainProduction([mod('foundry', 0, 0)])).toEqual({ extractors: 0, averageLevel: 1, perTick: 0, perMinute: 0 });
  });
});

describe('interior grid and directions', () => {
  it('sizes the floor by building level', () => {
    expect([0, 1, 2, 3].map(interiorHalfExtent)).toEqual([4, 4, 5, 6]);
    expect(isInteriorCell(1, 3, -3)).toBe(true);
    expect(isInteriorCell(1, 4, 0)).toBe(false);
    expect(isInteriorCell(1, 0, -4)).toBe(false);
    expect(isInteriorCell(2, 4, -4)).toBe(true);
    expect(isInteriorCell(1, 0.5, 0)).toBe(false);
  });

  it.each([
    ['3,-2', { x: 3, z: -2 }],
    ['0,3', { x: 0, z: 3 }],
    ['-10,-0', { x: -10, z: -0 }],
    ['3, 2', null],
    ['+3,2', null],
    ['3,2,1', null],
    ['1e3,2', null],
    ['', null],
    [null, null],
    [42, null],
  ])('reads direction %j', (text, expected) => {
    expect(parseDirection(text)).toEqual(expected);
  });
});
