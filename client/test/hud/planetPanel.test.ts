import { beforeEach, describe, expect, it } from 'vitest';
import { updatePlanetPanel, plainDecimal, hidePlanetPanel } from '../../hud/planetPanel';
import type { Facility, PlanetStats } from '../../core/types';
import { freshHud, planet, text } from './fixtures';

const fac = (id: string, facilityType: string, level = 1): Facility => ({ id, facilityType, level, phi: 0, theta: 0 });

const cell = (id: string) => document.getElementById(id)!;
const rows = (id: string, selector: string, parts: string[]) =>
  [...cell(id).querySelectorAll(selector)].map((row) => parts.map((p) => row.querySelector(p)?.textContent ?? null));

beforeEach(() => {
  freshHud();
});

describe('planet panel header', () => {
  it('shows name and type as text and un-hides the panel', () => {
    updatePlanetPanel(planet({ name: '<img src=x onerror=alert(1)>', biome: 'ice', size: 'giant' }), null, []);
    expect(cell('hud-planet-panel').classList.contains('hidden')).toBe(false);
    expect(text('pp-name')).toBe('<img src=x onerror=alert(1)>');
    expect(text('pp-type')).toBe('ice · giant');
    expect(cell('hud-planet-panel').querySelector('img')).toBeNull();
    hidePlanetPanel();
    expect(cell('hud-planet-panel').classList.contains('hidden')).toBe(true);
  });
});

describe('production', () => {
  const production = () => rows('pp-production', '.pp-stat-row', ['.sk', '.sv']);
  const classes = () => [...cell('pp-production').querySelectorAll('.sv')].map((v) => v.className);

  it('keeps non-zero entries in order, signed and coloured', () => {
    updatePlanetPanel(planet(), { perTick: { metal_ore: 4, energy: -2, water: 0 } }, []);
    expect(cell('pp-production').firstElementChild!.textContent).toBe('Production / tick');
    expect(production()).toEqual([
      ['metal_ore', '+4'],
      ['energy', '-2'],
    ]);
    expect(classes()).toEqual(['sv pos', 'sv neg']);
  });

  it.each([
    ['no statistics', null, ['Production / tick', 'Aucune production']],
    ['all values 0', { perTick: { a: 0, b: 0 } }, ['Production / tick']],
    ['no perTick map', {}, ['Production / tick']],
  ])('%s', (_name, stats, lines) => {
    updatePlanetPanel(planet(), stats as PlanetStats | null, []);
    expect([...cell('pp-production').children].map((c) => c.textContent)).toEqual(lines);
  });

  it.each([
    [4, '4'],
    [0.1 + 0.2, '0.30000000000000004'],
    [2.5, '2.5'],
    [-0.75, '-0.75'],
    [1e21, '1000000000000000000000'],
    [1.5e-7, '0.00000015'],
    [-2e-7, '-0.0000002'],
  ])('plain decimal of %s is %s', (n, shown) => {
    expect(plainDecimal(n)).toBe(shown);
    expect(Number(shown)).toBe(n);
  });
});

describe('resources', () => {
  const resources = () => rows('pp-resources', '.pp-res-row', ['.pp-res-name', '.pp-res-nodes', '.pp-res-qual']);

  it('a giant planet shows 3 nodes per resource with the quality colour', () => {
    updatePlanetPanel(
      planet({ size: 'giant', resources: [{ resourceType: 'ore', richness: 0.9 }, { resourceType: 'water', richness: 0.2 }] }),
      null,
      [],
    );
    expect(resources()).toEqual([
      ['ore', '3', 'Riche'],
      ['water', '3', 'Rare'],
    ]);
    const colours = [...cell('pp-resources').querySelectorAll('.pp-res-qual')].map((q) => (q as HTMLElement).style.color);
    expect(colours).toEqual(['#22d3ee', '#f87171']);
    const stroke = cell('pp-resources').querySelector('.pp-res-icon svg')!.getAttribute('stroke');
    expect(stroke).toBe('#22d3ee');
  });

  it.each([
    ['tiny', 0.661, '1', 'Riche'],
    ['small', 0.66, '1', 'Moyen'],
    ['medium', 0.331, '2', 'Moyen'],
    ['large', 0.33, '2', 'Rare'],
    ['colossal', 0, '1', 'Rare'],
  ])('size %s, richness %s: %s node(s), %s', (size, richness, nodes, quality) => {
    updatePlanetPanel(planet({ size, resources: [{ resourceType: 'grain', richness }] }), null, []);
    expect(resources()).toEqual([['grain', nodes, quality]]);
  });

  it('node types map to their icons; unknown ones to plus', () => {
    const types = ['ore', 'water', 'grain', 'energy', 'metal', 'fuel', 'food', 'plasma'];
    updatePlanetPanel(planet({ resources: types.map((resourceType) => ({ resourceType, richness: 0.5 })) }), null, []);
    const drawn = [...cell('pp-resources').querySelectorAll('.pp-res-icon svg')].map((s) => s.firstElementChild?.getAttribute('d'));
    // the first shape of each expected icon: ore, water, grain, energy, metal, rocket, pulse, plus
    expect(drawn).toEqual([
      'M6 9L12 4l6 5-3 11H9Z',
      'M12 3C8 9 5 12 5 15a7 7 0 0 0 14 0C19 12 16 9 12 3Z',
      'M12 21V8',
      'M13 3L5 14h6l-2 7 10-12h-6Z',
      'M4 8h16l-3 12H7Z',
      'M12 3c4 4 5 8 5 11h-4l-2 7-2-7H7c0-3 1-7 5-11Z',
      'M3 12h4l2-6 4 12 2-6h6',
      'M12 5v14M5 12h14',
    ]);
  });

  it('a planet without nodes, or without a resources list, empties the cell', () => {
    updatePlanetPanel(planet({ resources: [{ resourceType: 'ore', richness: 1 }] }), null, []);
    updatePlanetPanel(planet({ resources: undefined as never }), null, []);
    expect(cell('pp-resources').childElementCount).toBe(0);
  });
});

describe('facilities', () => {
  const facilities = () => rows('pp-facilities', '.pp-fac-item', ['.pp-fac-name', '.pp-fac-count', '.pp-fac-status']);
  const title = () => cell('pp-facilities').firstElementChild!.textContent;

  it('groups by type in first-seen order with the first level and a count badge', () => {
    const list = [fac('a', 'mining_building', 2), fac('w', 'warehouse'), fac('b', 'mining_building', 1), fac('c', 'mining_building', 1)];
    updatePlanetPanel(planet(), null, list);
    expect(title()).toBe('Installations (4)');
    expect(facilities()).toEqual([
      ['Bâtiment minier Lv.2', '×3', '● Actif'],
      ['Entrepôt Lv.1', null, '● Actif'],
    ]);
    const dots = [...cell('pp-facilities').querySelectorAll('.pp-fac-dot')].map((d) => (d as HTMLElement).style.background);
    expect(dots).toEqual(['#22d3ee', '#a78bfa']);
  });

  it.each([
    ['one inactive among three alerts the group', [{ facilityId: 'b', active: false }], '▲ Alerte'],
    ['all reported active', [{ facilityId: 'a', active: true }, { facilityId: 'b', active: true }], '● Actif'],
    ['an inactive id of another type of id', [{ facilityId: 2, active: false }], '● Actif'],
    ['an entry for a facility not on this list', [{ facilityId: 'zz', active: false }], '● Actif'],
  ])('%s', (_name, entries, status) => {
    const list = [fac('a', 'mining_building'), fac('b', 'mining_building'), fac('2', 'mining_building')];
    updatePlanetPanel(planet(), { facilities: entries }, list);
    expect(facilities()).toEqual([['Bâtiment minier Lv.1', '×3', status]]);
    expect(cell('pp-facilities').querySelector('.pp-fac-status')!.classList.contains('warn')).toBe(status === '▲ Alerte');
  });

  it('an unknown type shows its raw name as text with the grey dot', () => {
    updatePlanetPanel(planet(), null, [fac('x', '<b>forge</b>', 3)]);
    expect(facilities()).toEqual([['<b>forge</b> Lv.3', null, '● Actif']]);
    expect((cell('pp-facilities').querySelector('.pp-fac-dot') as HTMLElement).style.background).toBe('#64748b');
    expect(cell('pp-facilities').querySelector('b')).toBeNull();
  });

  it('no facilities', () => {
    updatePlanetPanel(planet(), null, [fac('a', 'warehouse')]);
    updatePlanetPanel(planet(), null, []);
    expect([...cell('pp-facilities').children].map((c) => c.textContent)).toEqual(['Installations', 'Aucune installation.']);
  });
});
