// Research panel: the company's technologies as a small tree of cards joined by curved links. Each
// card tells whether its technology is acquired, researchable now, researchable but too expensive,
// or still behind a missing prerequisite; a click on a researchable card asks the main layout to
// research it. The panel keeps nothing of its own: every redraw replaces the whole tree, and also
// refreshes the palette's research locks.
import { tr } from '../core/locale';
import { ResearchCatalogue, type ResearchTech } from '@vexmoor/rules/research';
import { el } from '../core/dom';
import { withChildren } from './dom';
import { icon } from './icons';
import { applyResearchLocks } from './palette';
import { HudState } from './state';

export const RESEARCH_CONTENT_ID = 'research-content';

const SVG_NS = 'http://www.w3.org/2000/svg';

/** The drawing area and the cards' size, in pixels. */
export const TREE_WIDTH = 480;
export const TREE_HEIGHT = 500;
export const CARD_WIDTH = 220;
export const CARD_HEIGHT = 140;

/** Where each card sits, from the top left corner of the drawing area. A tech without a place is not drawn. */
export const TechTreeLayout: Readonly<Record<string, { left: number; top: number }>> = {
  basic_transport: { left: 130, top: 0 },
  metallurgy: { left: 0, top: 180 },
  logistics: { left: 260, top: 180 },
  advanced_mining: { left: 0, top: 360 },
};

export type TechState = 'rt-done' | 'rt-available' | 'rt-poor' | 'rt-locked';

const ICON_COLOR: Readonly<Record<TechState, string>> = {
  'rt-done': 'var(--green)',
  'rt-available': 'var(--cyan)',
  'rt-poor': 'var(--ink-mute)',
  'rt-locked': 'var(--ink-mute)',
};

export interface TechLink {
  from: string;
  to: string;
  color: string;
  /** The stroke's dash pattern, or null for a solid line. */
  dash: string | null;
}

const layoutOf = (id: string) => (Object.prototype.hasOwnProperty.call(TechTreeLayout, id) ? TechTreeLayout[id] : null);

/** The state of one card for these unlocked techs and credits. */
export function techState(tech: ResearchTech, unlocked: ReadonlySet<string>, credits: number): TechState {
  if (unlocked.has(tech.id)) return 'rt-done';
  if (!tech.requires.every((id) => unlocked.has(id))) return 'rt-locked';
  return credits >= tech.cost ? 'rt-available' : 'rt-poor';
}

/** One link per prerequisite whose two cards are drawn, in catalogue order, then in `requires` order. */
export function techLinks(unlocked: ReadonlySet<string>): TechLink[] {
  const links: TechLink[] = [];
  for (const tech of ResearchCatalogue) {
    if (!layoutOf(tech.id)) continue;
    for (const from of tech.requires) {
      if (!layoutOf(from)) continue;
      let color = '#0f1e30';
      let dash: string | null = null;
      if (unlocked.has(from)) {
        color = unlocked.has(tech.id) ? '#22d3ee' : '#1e4a6e';
        dash = unlocked.has(tech.id) ? null : '5 3';
      }
      links.push({ from, to: tech.id, color, dash });
    }
  }
  return links;
}

/** The link's curve: from the bottom centre of the prerequisite to the top centre of the dependant. */
export function linkPath(from: { left: number; top: number }, to: { left: number; top: number }): string {
  const x1 = from.left + CARD_WIDTH / 2;
  const y1 = from.top + CARD_HEIGHT;
  const x2 = to.left + CARD_WIDTH / 2;
  const y2 = to.top;
  const my = (y1 + y2) / 2;
  return `M ${x1} ${y1} C ${x1} ${my}, ${x2} ${my}, ${x2} ${y2}`;
}

function svgNode(tag: string, attrs: Record<string, string | number>): SVGElement {
  const node = document.createElementNS(SVG_NS, tag) as SVGElement;
  for (const [name, value] of Object.entries(attrs)) node.setAttribute(name, String(value));
  return node;
}

/** The vector layer behind the cards: every curve first, then the two end dots of each link. */
function linkLayer(links: readonly TechLink[]): SVGSVGElement {
  const svg = svgNode('svg', {
    class: 'rt-links',
    width: TREE_WIDTH,
    height: TREE_HEIGHT,
    viewBox: `0 0 ${TREE_WIDTH} ${TREE_HEIGHT}`,
  }) as SVGSVGElement;
  const ends: SVGElement[] = [];
  for (const link of links) {
    const from = layoutOf(link.from)!;
    const to = layoutOf(link.to)!;
    const curve = svgNode('path', {
      class: 'rt-link',
      d: linkPath(from, to),
      fill: 'none',
      stroke: link.color,
      'stroke-width': 1.5,
      opacity: 0.7,
    });
    if (link.dash) curve.setAttribute('stroke-dasharray', link.dash);
    svg.append(curve);
    for (const [x, y] of [
      [from.left + CARD_WIDTH / 2, from.top + CARD_HEIGHT],
      [to.left + CARD_WIDTH / 2, to.top],
    ]) {
      ends.push(svgNode('circle', { class: 'rt-link-end', cx: x, cy: y, r: 2.5, fill: link.color, opacity: 0.6 }));
    }
  }
  svg.append(...ends);
  return svg;
}

/** A tech's name or description in the player's language; a tech without a text of its own keeps the catalogue's. */
function techText(tech: ResearchTech, field: 'name' | 'description'): string {
  const key = `tech.${tech.id}.${field}`;
  const text = tr(key);
  return text === key ? tech[field] : text;
}

function techCard(tech: ResearchTech, state: TechState, credits: number): HTMLElement {
  const place = layoutOf(tech.id)!;
  const card = el('div', `rt-node ${state}`);
  card.dataset.techId = tech.id;
  card.style.left = `${place.left}px`;
  card.style.top = `${place.top}px`;

  const top = withChildren(
    el('div', 'rt-top'),
    icon('research', 28, ICON_COLOR[state]),
    withChildren(el('div', 'rt-info'), el('div', 'rt-name', undefined, [techText(tech, 'name')]), el('div', 'rt-code', undefined, [`↳ ${tech.id.toUpperCase()}`])),
  );
  if (state === 'rt-done') top.append(el('div', 'rt-check', undefined, ['✓']));

  const footer = el('div', 'rt-footer');
  if (state === 'rt-done') {
    footer.append(el('span', 'rt-badge-done', undefined, [tr('research.done')]));
  } else {
    footer.append(el('span', credits < tech.cost ? 'rt-cost rt-cost-poor' : 'rt-cost', undefined, [`${tech.cost} ¢`]));
    if (state === 'rt-available') footer.append(el('span', 'rt-cta', undefined, [tr('research.start')]));
  }

  card.append(top, el('div', 'rt-desc', undefined, [techText(tech, 'description')]), footer);
  // One request per drawing: a double click must not send a second research that the service
  // refuses as already done. The redraw after the answer (or the next refresh) binds it again.
  if (state === 'rt-available') card.addEventListener('click', () => HudState.callbacks.onResearchTech?.(tech.id), { once: true });
  return card;
}

/** The whole tree for these unlocked techs and credits. */
export function buildResearchTree(unlockedTechs: readonly string[], credits: number): HTMLElement {
  const unlocked = new Set(unlockedTechs);
  const wrap = el('div', 'rt-wrap');
  wrap.append(linkLayer(techLinks(unlocked)));
  for (const tech of ResearchCatalogue) {
    if (!layoutOf(tech.id)) continue;
    wrap.append(techCard(tech, techState(tech, unlocked, credits), credits));
  }
  return wrap;
}

/**
 * Redraws the research locks of the palette, then the tree in the research panel when the panel
 * exists. The list and the credits come from the service: anything that is not a tech id or a
 * number is read as nothing unlocked or no credits, so a bad answer never leaves a half-drawn tree.
 */
export function renderResearchTree(unlockedTechs: readonly unknown[], credits: number): void {
  const ids = Array.isArray(unlockedTechs) ? unlockedTechs.filter((id): id is string => typeof id === 'string') : [];
  const funds = typeof credits === 'number' && Number.isFinite(credits) ? credits : 0;
  applyResearchLocks(ids);
  const content = document.getElementById(RESEARCH_CONTENT_ID);
  if (!content) return;
  content.classList.remove('fp-loading');
  content.replaceChildren(buildResearchTree(ids, funds));
}
