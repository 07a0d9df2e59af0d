// Planet panel: the card on the right describing the planet whose surface is shown. Rewritten in
// full at every fill; it keeps nothing between fills.
import { tr } from '../core/locale';
import type { Facility, Planet, PlanetStats } from '../core/types';
import { FacilityCatalogue } from './catalogue';
import { button, el } from '../core/dom';
import { withChildren } from './dom';
import { finiteNumber } from '../core/guards';
import { icon } from './icons';
import { HudState } from './state';

export const PLANET_PANEL_ID = 'hud-planet-panel';
const UNKNOWN_COLOR = '#64748b';

const NODES_PER_SIZE: Readonly<Record<string, number>> = { tiny: 1, small: 1, medium: 2, large: 2, giant: 3 };

const RESOURCE_ICONS: Readonly<Record<string, string>> = {
  ore: 'ore',
  water: 'water',
  grain: 'grain',
  energy: 'energy',
  metal: 'metal',
  fuel: 'rocket',
  food: 'pulse',
};

const own = (table: object, key: string): boolean => Object.prototype.hasOwnProperty.call(table, key);

export function nodesForSize(size: unknown): number {
  return typeof size === 'string' && own(NODES_PER_SIZE, size) ? NODES_PER_SIZE[size] : 1;
}

export function resourceIconName(resourceType: unknown): string {
  return typeof resourceType === 'string' && own(RESOURCE_ICONS, resourceType) ? RESOURCE_ICONS[resourceType] : 'plus';
}

/** Quality text and colour of a node's richness; both bounds are strict. */
export function nodeQuality(richness: unknown): { text: string; color: string } {
  const r = finiteNumber(richness) ?? 0;
  if (r > 0.66) return { text: tr('planet.rich'), color: '#22d3ee' };
  if (r > 0.33) return { text: tr('planet.medium'), color: '#f59e0b' };
  return { text: tr('planet.rare'), color: '#f87171' };
}

/**
 * A number in plain decimal notation with a point: the shortest form that reads back as the same
 * number, never with an exponent (1e-7 is written 0.0000001).
 */
export function plainDecimal(n: number): string {
  const s = String(n);
  const m = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(s);
  if (!m) return s;
  const [, sign, lead, frac = '', expText] = m;
  const digits = lead + frac;
  const exp = Number(expText);
  if (exp >= 0) return sign + digits.padEnd(exp + 1, '0');
  return `${sign}0.${'0'.repeat(-exp - 1)}${digits}`;
}

/** The panel, built hidden, with its two buttons wired to the HUD callbacks. */
export function createPlanetPanel(): HTMLElement {
  const exit = button('pp-exit-btn', tr('planet.back'), { id: 'pp-exit' });
  exit.addEventListener('click', () => HudState.callbacks.onExitSurface?.());
  const enter = button('pp-enter-btn label-up', tr('hud.enterSurface'), { id: 'pp-enter-surface' });
  enter.addEventListener('click', () => {
    if (document.body.classList.contains('surface-mode')) HudState.callbacks.onExitSurface?.();
    else HudState.callbacks.onEnterSurface?.();
  });
  const header = withChildren(
    el('div', 'pp-header'),
    withChildren(
      el('div', 'pp-title-block'),
      el('div', 'label-up text-cyan pp-name', { id: 'pp-name' }, ['—']),
      el('div', 'label-up ink-mute pp-type', { id: 'pp-type' }, ['—']),
    ),
    exit,
  );
  const grid = withChildren(
    el('div', 'pp-stat-grid'),
    el('div', 'pp-stat-cell', { id: 'pp-production' }),
    el('div', 'pp-stat-cell', { id: 'pp-resources' }),
    el('div', 'pp-stat-cell', { id: 'pp-facilities' }),
  );
  return withChildren(el('div', 'panel clip-cut hud-planet hidden', { id: PLANET_PANEL_ID }), header, grid, enter);
}

export function showPlanetPanel(): void {
  document.getElementById(PLANET_PANEL_ID)?.classList.remove('hidden');
}

export function hidePlanetPanel(): void {
  document.getElementById(PLANET_PANEL_ID)?.classList.add('hidden');
}

const microTitle = (text: string): HTMLElement => el('div', 'pp-micro-title', undefined, [text]);
const emptyNote = (text: string, className: string): HTMLElement => el('div', className, undefined, [text]);

function productionRows(stats: PlanetStats | null | undefined): HTMLElement[] {
  const rows: HTMLElement[] = [microTitle(tr('planet.production'))];
  if (!stats) {
    rows.push(emptyNote(tr('planet.noProduction'), 'pp-empty'));
    return rows;
  }
  const perTick = stats.perTick && typeof stats.perTick === 'object' ? stats.perTick : {};
  for (const [name, raw] of Object.entries(perTick)) {
    const value = finiteNumber(raw);
    if (value === null || value === 0) continue;
    const positive = value >= 0;
    rows.push(
      withChildren(
        el('div', 'pp-stat-row'),
        el('span', 'sk', undefined, [name]),
        el('span', `sv ${positive ? 'pos' : 'neg'}`, undefined, [positive ? `+${plainDecimal(value)}` : plainDecimal(value)]),
      ),
    );
  }
  return rows;
}

function resourceRows(planet: Planet): HTMLElement[] {
  const nodes = Array.isArray(planet.resources) ? planet.resources : [];
  if (nodes.length === 0) return [];
  const count = String(nodesForSize(planet.size));
  const rows: HTMLElement[] = [microTitle(tr('planet.resources'))];
  for (const node of nodes) {
    const quality = nodeQuality(node?.richness);
    const iconSlot = el('span', 'pp-res-icon');
    iconSlot.append(icon(resourceIconName(node?.resourceType), 16, quality.color));
    const qual = el('span', 'pp-res-qual', undefined, [quality.text]);
    qual.style.color = quality.color;
    rows.push(
      withChildren(
        el('div', 'pp-res-row'),
        iconSlot,
        el('span', 'pp-res-name', undefined, [String(node?.resourceType ?? '')]),
        el('span', 'pp-res-nodes', undefined, [count]),
        qual,
      ),
    );
  }
  return rows;
}

function facilityRows(stats: PlanetStats | null | undefined, facilities: readonly Facility[]): HTMLElement[] {
  const list = Array.isArray(facilities) ? facilities.filter((f) => f && typeof f === 'object') : [];
  if (list.length === 0) {
    return [microTitle(tr('planet.facilities')), emptyNote(tr('planet.noFacilities'), 'pp-empty pp-empty-fac')];
  }
  const inactive = new Set<unknown>();
  if (stats && Array.isArray(stats.facilities)) {
    for (const entry of stats.facilities) if (entry && entry.active === false) inactive.add(entry.facilityId);
  }
  // Groups keep the order in which their type first occurs.
  const groups = new Map<string, Facility[]>();
  for (const f of list) {
    const type = String(f.facilityType);
    const group = groups.get(type);
    if (group) group.push(f);
    else groups.set(type, [f]);
  }
  const rows: HTMLElement[] = [microTitle(tr('planet.facilitiesCount', { count: list.length }))];
  for (const [type, group] of groups) {
    const entry = own(FacilityCatalogue, type) ? FacilityCatalogue[type] : null;
    const dot = el('span', 'pp-fac-dot');
    dot.style.background = entry ? entry.color : UNKNOWN_COLOR;
    const level = finiteNumber(group[0].level) ?? 1;
    const row = withChildren(el('div', 'pp-fac-item'), dot, el('span', 'pp-fac-name', undefined, [tr('planet.facilityLevel', { name: entry ? entry.label : type, level })]));
    if (group.length > 1) row.append(el('span', 'pp-fac-count', undefined, [`×${group.length}`]));
    const alert = group.some((f) => inactive.has(f.id));
    row.append(el('span', alert ? 'pp-fac-status warn' : 'pp-fac-status', undefined, [alert ? tr('planet.alert') : tr('planet.active')]));
    rows.push(row);
  }
  return rows;
}

/** Shows the panel and rewrites its fields for the planet, its statistics (or none) and facilities. */
export function updatePlanetPanel(
  planet: Planet,
  stats: PlanetStats | null | undefined,
  facilities: readonly Facility[],
): void {
  const panel = document.getElementById(PLANET_PANEL_ID);
  if (!panel || !planet) return;
  showPlanetPanel();
  const set = (id: string, text: string): void => {
    const node = document.getElementById(id);
    if (node) node.textContent = text;
  };
  set('pp-name', String(planet.name ?? ''));
  set('pp-type', `${String(planet.biome ?? '')} · ${String(planet.size ?? '')}`);
  document.getElementById('pp-production')?.replaceChildren(...productionRows(stats));
  document.getElementById('pp-resources')?.replaceChildren(...resourceRows(planet));
  document.getElementById('pp-facilities')?.replaceChildren(...facilityRows(stats, facilities));
}
