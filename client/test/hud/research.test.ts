// The research tree in a HUD built with spy callbacks.
import { beforeEach, describe, expect, it } from 'vitest';
import { renderResearchTree } from '../../hud/research';
import { freshHud, text, type CallbackSpies } from './fixtures';

let cb: CallbackSpies;
beforeEach(() => {
  cb = freshHud();
});

const node = (id: string): HTMLElement => document.querySelector<HTMLElement>(`#research-content .rt-node[data-tech-id="${id}"]`)!;
const stateOf = (id: string): string => [...node(id).classList].find((c) => c !== 'rt-node')!;
const costOf = (id: string) => {
  const cost = node(id).querySelector('.rt-cost');
  return cost ? `${cost.textContent}${cost.classList.contains('rt-cost-poor') ? ' poor' : ''}` : null;
};
const links = () =>
  [...document.querySelectorAll('#research-content .rt-link')].map((p) => `${p.getAttribute('stroke')} ${p.getAttribute('stroke-dasharray') ?? 'solid'}`);

describe('card states', () => {
  // [unlocked, credits, expected state and cost (or ACQUIS) per tech in catalogue order]
  const cases: [string[], number, Record<string, string>][] = [
    [
      [],
      300,
      {
        basic_transport: 'rt-available 250 ¢',
        metallurgy: 'rt-locked 500 ¢ poor',
        logistics: 'rt-locked 400 ¢ poor',
        advanced_mining: 'rt-locked 700 ¢ poor',
      },
    ],
    [
      ['basic_transport'],
      450,
      {
        basic_transport: 'rt-done ACQUIS',
        metallurgy: 'rt-poor 500 ¢ poor',
        logistics: 'rt-available 400 ¢',
        advanced_mining: 'rt-locked 700 ¢ poor',
      },
    ],
    // credits exactly at the cost make the card researchable, its cost amber
    [[], 250, { basic_transport: 'rt-available 250 ¢' }],
    [[], 249, { basic_transport: 'rt-poor 250 ¢ poor' }],
    // a locked card with enough credits keeps an amber cost
    [[], 5000, { metallurgy: 'rt-locked 500 ¢', advanced_mining: 'rt-locked 700 ¢' }],
    [
      ['basic_transport', 'metallurgy', 'logistics', 'advanced_mining'],
      0,
      { basic_transport: 'rt-done ACQUIS', metallurgy: 'rt-done ACQUIS', logistics: 'rt-done ACQUIS', advanced_mining: 'rt-done ACQUIS' },
    ],
    // a prerequisite that never arrives keeps its dependants locked, whatever else is unlocked
    [['metallurgy'], 1000, { metallurgy: 'rt-done ACQUIS', advanced_mining: 'rt-available 700 ¢', logistics: 'rt-locked 400 ¢' }],
  ];

  it.each(cases)('unlocked %j with %i credits', (unlocked, credits, expected) => {
    renderResearchTree(unlocked, credits);
    const seen: Record<string, string> = {};
    for (const id of Object.keys(expected)) {
      seen[id] = `${stateOf(id)} ${costOf(id) ?? node(id).querySelector('.rt-badge-done')?.textContent}`;
    }
    expect(seen).toEqual(expected);
    for (const id of Object.keys(expected)) {
      const done = stateOf(id) === 'rt-done';
      expect(node(id).querySelector('.rt-check')?.textContent ?? null).toBe(done ? '✓' : null);
      expect(node(id).querySelector('.rt-cta')?.textContent ?? null).toBe(stateOf(id) === 'rt-available' ? 'RECHERCHER →' : null);
    }
  });

  it('draws each card with its name, id line, description and icon colour at its place', () => {
    renderResearchTree(['basic_transport'], 450);
    const cards = [...document.querySelectorAll<HTMLElement>('#research-content .rt-node')];
    expect(cards.map((c) => [c.dataset.techId, c.style.left, c.style.top])).toEqual([
      ['basic_transport', '130px', '0px'],
      ['metallurgy', '0px', '180px'],
      ['logistics', '260px', '180px'],
      ['advanced_mining', '0px', '360px'],
    ]);
    expect(node('metallurgy').querySelector('.rt-name')!.textContent).toBe('Métallurgie');
    expect(node('metallurgy').querySelector('.rt-code')!.textContent).toBe('↳ METALLURGY');
    expect(node('metallurgy').querySelector('.rt-desc')!.textContent).toBe('Fondre le minerai en métal raffiné dans des forges.');
    const iconColour = (id: string) => node(id).querySelector('.rt-top svg')!.getAttribute('stroke');
    expect([iconColour('basic_transport'), iconColour('logistics'), iconColour('metallurgy'), iconColour('advanced_mining')]).toEqual([
      'var(--green)',
      'var(--cyan)',
      'var(--ink-mute)',
      'var(--ink-mute)',
    ]);
  });

  it('replaces "Chargement…" and redraws the whole tree each time', () => {
    expect(text('research-content')).toBe('Chargement…');
    renderResearchTree([], 300);
    renderResearchTree(['basic_transport'], 300);
    expect(document.querySelectorAll('#research-content .rt-wrap')).toHaveLength(1);
    expect(document.querySelectorAll('#research-content .rt-node')).toHaveLength(4);
    expect(text('research-content')).not.toContain('Chargement');
    expect(stateOf('basic_transport')).toBe('rt-done');
  });

  it('keeps only the tech ids of a malformed answer, reads bad credits as none, and still draws a whole tree', () => {
    renderResearchTree([42, null, 'basic_transport', { id: 'logistics' }] as unknown[], Number.NaN);
    expect(document.querySelectorAll('#research-content .rt-node')).toHaveLength(4);
    expect(stateOf('basic_transport')).toBe('rt-done');
    expect(stateOf('logistics')).toBe('rt-poor');
  });

  it('without the panel it still refreshes the palette locks', () => {
    document.getElementById('hud-fp-research')!.remove();
    renderResearchTree(['basic_transport'], 0);
    expect(document.querySelector('.hud-build-card[data-fac-type="route"]')!.classList.contains('locked')).toBe(false);
  });
});

describe('links', () => {
  it.each([
    [[], ['#0f1e30 solid', '#0f1e30 solid', '#0f1e30 solid']],
    [['basic_transport'], ['#1e4a6e 5 3', '#1e4a6e 5 3', '#0f1e30 solid']],
    [['basic_transport', 'metallurgy'], ['#22d3ee solid', '#1e4a6e 5 3', '#1e4a6e 5 3']],
  ])('with %j unlocked: %j', (unlocked, expected) => {
    renderResearchTree(unlocked, 0);
    expect(links()).toEqual(expected);
  });

  it('runs each curve from the bottom centre of the prerequisite to the top centre of the dependant, dots after the curves', () => {
    renderResearchTree([], 0);
    const layer = document.querySelector('#research-content .rt-links')!;
    expect([...layer.querySelectorAll('.rt-link')].map((p) => p.getAttribute('d'))).toEqual([
      'M 240 140 C 240 160, 110 160, 110 180',
      'M 240 140 C 240 160, 370 160, 370 180',
      'M 110 320 C 110 340, 110 340, 110 360',
    ]);
    const kinds = [...layer.children].map((c) => c.tagName.toLowerCase());
    expect(kinds).toEqual(['path', 'path', 'path', 'circle', 'circle', 'circle', 'circle', 'circle', 'circle']);
    const firstDots = [...layer.querySelectorAll('circle')].slice(0, 2).map((c) => [c.getAttribute('cx'), c.getAttribute('cy'), c.getAttribute('r')]);
    expect(firstDots).toEqual([
      ['240', '140', '2.5'],
      ['110', '180', '2.5'],
    ]);
  });
});

describe('clicks', () => {
  it('only an available card calls onResearchTech, once per drawing, with its id', () => {
    renderResearchTree(['basic_transport'], 450);
    for (const id of ['basic_transport', 'metallurgy', 'advanced_mining']) node(id).click();
    expect(cb.onResearchTech).not.toHaveBeenCalled();
    node('logistics').click();
    node('logistics').click();
    expect(cb.onResearchTech.mock.calls).toEqual([['logistics']]);
    // the next drawing offers it again
    renderResearchTree(['basic_transport'], 450);
    node('logistics').click();
    expect(cb.onResearchTech).toHaveBeenCalledTimes(2);
  });
});
