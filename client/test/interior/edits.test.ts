// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { InteriorModule } from '../../core/types';
import { conveyorClick, deleteAt, newModuleId, outgoingTakenText, placeModule, readModuleList } from '../../interior/edits';

const mod = (moduleType: string, x: number, z: number, id = `${moduleType}@${x},${z}`): InteriorModule => ({ id, moduleType, x, z, level: 1, direction: null });
const conv = (from: [number, number], to: string, id = `c${from}`): InteriorModule => ({ id, moduleType: 'conveyor', x: from[0] + 50, z: from[1] + 50, level: 1, direction: to });

// A level-1 floor (cells -3..3) with a drill at (1,-2), a smelter at (0,3), a constructor at
// (-3,0), and a conveyor from the drill to the smelter.
const fixture = (): InteriorModule[] => [mod('extractor', 1, -2), mod('foundry', 0, 3), mod('constructor', -3, 0), conv([1, -2], '0,3')];
const H = 4;

describe('placing a module', () => {
  it.each([
    ['a free cell', 2, 2, true],
    ['the far corner cell', -3, 3, true],
    ['x rounding to 4 (off the floor)', 4, 0, false],
    ['z = -4 (off the floor)', 0, -4, false],
    ['a cell holding a module', 0, 3, false],
  ])('on %s', (_name, x, z, placed) => {
    const next = placeModule(fixture(), 'landing_pad', x, z, H, 'mod_1');
    if (!placed) return expect(next).toBeNull();
    expect(next).toHaveLength(5);
    expect(next![4]).toEqual({ id: 'mod_1', moduleType: 'landing_pad', x, z, level: 1, direction: null });
  });

  it('a conveyor stored at a cell does not hold it (conveyors live 50 cells away)', () => {
    // The floor of a level-46 building would reach (51, 48); only modules occupy cells.
    expect(placeModule(fixture(), 'extractor', 51, 48, 60, 'mod_2')).not.toBeNull();
  });

  it('new records carry "mod_" and the time', () => {
    expect(newModuleId(1734250000123)).toBe('mod_1734250000123');
  });
});

describe('conveyor tool', () => {
  const list = fixture();
  const [drill, smelter, constructor, belt] = list;

  it('stores the source cell plus 50 and the destination as text with negative cells', () => {
    const step = conveyorClick([drill, smelter, constructor], { x: 1, z: -2 }, smelter, 'mod_7');
    expect(step).toEqual({ kind: 'add', list: [drill, smelter, constructor, { id: 'mod_7', moduleType: 'conveyor', x: 51, z: 48, level: 1, direction: '0,3' }] });
    const back = conveyorClick(list, { x: -3, z: 0 }, drill, 'mod_8');
    expect(back.kind === 'add' && back.list[4]).toMatchObject({ x: 47, z: 50, direction: '1,-2' });
  });

  it.each([
    ['no source, a module', null, drill, { kind: 'pick', from: { x: 1, z: -2 } }],
    ['no source, a conveyor', null, belt, { kind: 'ignore' }],
    ['no source, a mesh without record', null, undefined, { kind: 'ignore' }],
    ['no source, empty floor', null, null, { kind: 'ignore' }],
    ['source pending, the source again', { x: 0, z: 3 }, smelter, { kind: 'cancel' }],
    ['source pending, empty floor', { x: 0, z: 3 }, null, { kind: 'cancel' }],
    ['source pending, a conveyor', { x: 0, z: 3 }, belt, { kind: 'ignore' }],
    ['source already feeding a conveyor', { x: 1, z: -2 }, constructor, { kind: 'refuse', message: outgoingTakenText() }],
  ] as const)('%s', (_name, from, hit, expected) => {
    expect(conveyorClick(list, from, hit as InteriorModule | null | undefined, 'mod_9')).toEqual(expected);
  });

  it('the refusal text', () => {
    expect(outgoingTakenText()).toBe('Ce module a déjà un convoyeur sortant.');
  });
});

describe('delete tool', () => {
  it('a module takes its outgoing conveyor; conveyors leading into a module stay', () => {
    const list = [...fixture(), conv([-3, 0], '1,-2')];
    const withoutDrill = deleteAt(list, 1, -2);
    expect(withoutDrill.map((m) => m.id)).toEqual(['foundry@0,3', 'constructor@-3,0', 'c-3,0']);
    // The conveyor into the deleted drill points at an empty cell and still wires its source.
    expect(withoutDrill[2].direction).toBe('1,-2');
  });

  it('a conveyor hit goes alone; the modules it joined stay', () => {
    expect(deleteAt(fixture(), 51, 48).map((m) => m.id)).toEqual(['extractor@1,-2', 'foundry@0,3', 'constructor@-3,0']);
  });

  it('removes every record stored at the cell, and nothing on an empty cell', () => {
    const doubled = [mod('foundry', 2, 2, 'a'), mod('extractor', 2, 2, 'b'), mod('foundry', 1, 1, 'c')];
    expect(deleteAt(doubled, 2, 2).map((m) => m.id)).toEqual(['c']);
    expect(deleteAt(doubled, 3, 3)).toEqual(doubled);
  });
});

describe('reading a module list from the service', () => {
  it('keeps the fields, defaults level and direction, and keeps unknown types', () => {
    expect(readModuleList([{ id: 'm1', moduleType: 'extractor', x: 0, z: -1, level: 2 }, { id: 7, moduleType: 'teleporter', x: 1, z: 1, level: 0, direction: 5 }])).toEqual([
      { id: 'm1', moduleType: 'extractor', x: 0, z: -1, level: 2, direction: null },
      { id: 7, moduleType: 'teleporter', x: 1, z: 1, level: 1, direction: null },
    ]);
  });

  it.each([
    ['not a list', { modules: [] }],
    ['null', null],
    ['a record without type', [{ x: 0, z: 0, level: 1 }]],
    ['a fractional cell', [{ moduleType: 'foundry', x: 0.5, z: 0, level: 1 }]],
    ['a cell as text', [{ moduleType: 'foundry', x: '1', z: 0, level: 1 }]],
    ['a null record', [null]],
  ])('refuses the whole list when it is %s', (_name, value) => {
    expect(readModuleList(value)).toBeNull();
  });
});
