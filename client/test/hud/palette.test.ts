// The build palette and placement bar in a HUD built with spy callbacks.
import { beforeEach, describe, expect, it } from 'vitest';
import { applyResearchLocks, cancelPlacement, followPlacementBalance, selectTool, showPlacementCost } from '../../hud/palette';
import { renderResearchTree } from '../../hud/research';
import { HudState } from '../../hud/state';
import { freshHud, press, text, type CallbackSpies } from './fixtures';

let cb: CallbackSpies;
beforeEach(() => {
  cb = freshHud();
});

const card = (type: string): HTMLElement => document.querySelector<HTMLElement>(`.hud-build-card[data-fac-type="${type}"]`)!;
const marks = (type: string): string[] => ['selected', 'dimmed', 'locked'].filter((c) => card(type).classList.contains(c));
const barActive = (): boolean => document.getElementById('hud-placement-bar')!.classList.contains('active');
const demolish = (): HTMLElement => document.getElementById('hud-demolish-btn')!;
const bar = () => ({ name: text('pb-name'), hint: text('pb-hint'), cost: text('pb-cost'), balance: text('pb-balance') });

describe('palette content', () => {
  it('lists the categories and cards in order, the route card locked, with the footer buttons', () => {
    const inner = document.querySelector('#hud-build-palette .bp-inner')!;
    const rows = [...inner.children].map((n) => (n.classList.contains('hud-build-card') ? `card:${(n as HTMLElement).dataset.facType}` : n.className));
    expect(rows).toEqual(['label-up text-cyan bp-title', 'bp-cat-label', 'card:mining_building', 'bp-cat-label', 'card:route', 'bp-footer']);
    expect([...inner.querySelectorAll('.bp-cat-label')].map((n) => n.textContent)).toEqual(['Extraction', 'Logistique']);

    expect(card('mining_building').querySelector('.bc-name')!.textContent).toBe('Bâtiment minier');
    expect(card('mining_building').querySelector('.bc-prod')!.textContent).toBe('Chaîne métal intérieure');
    expect(card('mining_building').querySelector('.bc-cost')!.textContent).toBe('300¢');
    expect(card('mining_building').querySelector('.bc-lock')).toBeNull();
    expect(card('route').querySelector('.bc-cost')!.textContent).toBe('🔒 0¢');
    expect(marks('route')).toEqual(['locked']);
    // the catalogue icon, in the catalogue colour
    expect(card('route').querySelector('.bc-icon svg')!.getAttribute('stroke')).toBe('#6cf08a');
    expect(document.querySelector('.hud-build-card[data-fac-type="warehouse"]')).toBeNull();

    expect(demolish().className).toBe('bp-action-btn bp-demolish');
    expect(demolish().textContent).toBe(' DÉMOLIR');
    expect(demolish().querySelector('svg')!.getAttribute('stroke')).toBe('var(--danger)');
    expect(text('hud-exit-surface')).toBe('← SURFACE');
  });

  it('builds the placement bar with its first texts and no icon', () => {
    expect(barActive()).toBe(false);
    expect(document.getElementById('pb-icon-svg')!.childElementCount).toBe(0);
    expect(bar()).toEqual({ name: 'Mode placement', hint: '▶ Clique sur la planète pour placer', cost: '—', balance: '—' });
    expect(text('pb-cancel')).toBe('✕ ANNULER');
  });
});

describe('placement cost', () => {
  it.each([
    [1000, 'Solde après : 700 ¢'],
    [300, 'Solde après : 0 ¢'],
    [250, 'Solde après : -50 ¢'],
    [0, 'Solde après : -300 ¢'],
  ])('with %i credits the mining building shows its cost and %s', (credits, balance) => {
    showPlacementCost('mining_building', credits);
    expect(bar()).toEqual({ name: 'Mode — Bâtiment minier', hint: '▶ Clique sur un gisement pour placer', cost: '\u2212300 ¢', balance });
    expect(barActive()).toBe(true);
    expect(HudState.paletteTool).toBe('mining_building');
    expect(marks('mining_building')).toEqual(['selected']);
    expect(document.querySelector('#pb-icon-svg svg')!.getAttribute('stroke')).toBe('#22d3ee');
  });

  it('does nothing for a type the catalogue does not know', () => {
    showPlacementCost('smelter', 1000);
    expect(HudState.paletteTool).toBeNull();
    expect(barActive()).toBe(false);
  });

  it('the route shows "Gratuit" and an empty balance, replacing an earlier cost', () => {
    applyResearchLocks(['basic_transport']);
    showPlacementCost('mining_building', 1000);
    selectTool('route');
    expect(bar()).toEqual({
      name: 'Mode — Route de transport',
      hint: '▶ Clique sur 2 installations pour tracer la route',
      cost: 'Gratuit',
      balance: '',
    });
    expect(marks('route')).toEqual(['selected']);
    expect(marks('mining_building')).toEqual(['dimmed']);
  });

  it('the balance after follows the balance while the tool stays chosen; other tools are left alone', () => {
    showPlacementCost('mining_building', 1000);
    followPlacementBalance(1180);
    expect(bar().balance).toBe('Solde après : 880 ¢');
    applyResearchLocks(['basic_transport']);
    selectTool('route');
    followPlacementBalance(2000);
    expect(bar().balance).toBe('');
    cancelPlacement();
    followPlacementBalance(5000);
    expect(bar().balance).toBe('');
  });

  it('a locked card names the research that opens it; open, it no longer does', () => {
    const reason = () => card('route').querySelector('.bc-lock-reason')?.textContent;
    expect(marks('route')).toEqual(['locked']);
    expect(reason()).toBe('Débloqué par la recherche Transport Réseau');
    expect(card('mining_building').querySelector('.bc-lock-reason')).toBeNull();
  });

  it('cancelling hides the bar and clears the marks but keeps its last texts', () => {
    showPlacementCost('mining_building', 1000);
    cancelPlacement();
    expect(HudState.paletteTool).toBeNull();
    expect(barActive()).toBe(false);
    expect(marks('mining_building')).toEqual([]);
    expect(bar().cost).toBe('\u2212300 ¢');
  });
});

describe('card clicks', () => {
  it('a click chooses the card; a second click on it cancels and hides the bar', () => {
    card('mining_building').click();
    expect(cb.onCardSelect.mock.calls).toEqual([['mining_building']]);
    expect(HudState.paletteTool).toBe('mining_building');
    expect(barActive()).toBe(true);

    card('mining_building').click();
    expect(cb.onPlacementCancel).toHaveBeenCalledTimes(1);
    expect(cb.onCardSelect).toHaveBeenCalledTimes(1);
    expect(HudState.paletteTool).toBeNull();
    expect(barActive()).toBe(false);
    expect(marks('mining_building')).toEqual([]);
  });

  it('the route card ignores clicks until basic_transport is researched, then selects the route', () => {
    card('route').click();
    expect(cb.onCardSelect).not.toHaveBeenCalled();
    expect(HudState.paletteTool).toBeNull();
    expect(card('route').querySelector('.bc-lock')!.classList.contains('bc-lock-off')).toBe(false);

    renderResearchTree(['basic_transport'], 0);
    expect(marks('route')).toEqual([]);
    // the mark is no longer drawn, its place stays
    const lock = card('route').querySelector('.bc-lock')!;
    expect(lock.classList.contains('bc-lock-off')).toBe(true);
    expect(card('route').querySelector('.bc-cost')!.textContent).toBe('🔒 0¢');

    card('route').click();
    expect(cb.onCardSelect.mock.calls).toEqual([['route']]);
    expect(text('pb-cost')).toBe('Gratuit');
  });

  it('locks follow each list of unlocked techs and leave the other cards alone', () => {
    const cases: [string[], boolean][] = [
      [[], true],
      [['basic_transport'], false],
      [['metallurgy', 'basic_transport'], false],
      [['metallurgy'], true],
    ];
    for (const [unlocked, locked] of cases) {
      applyResearchLocks(unlocked);
      expect({ unlocked, route: marks('route').includes('locked'), lockOff: card('route').querySelector('.bc-lock')!.classList.contains('bc-lock-off') }).toEqual({
        unlocked,
        route: locked,
        lockOff: !locked,
      });
      expect(marks('mining_building')).toEqual([]);
    }
  });

  it('the cancel button ends the placement and calls onPlacementCancel', () => {
    card('mining_building').click();
    document.getElementById('pb-cancel')!.click();
    expect(barActive()).toBe(false);
    expect(HudState.paletteTool).toBeNull();
    expect(cb.onPlacementCancel).toHaveBeenCalledTimes(1);
  });

  it('"← SURFACE" calls onExitSurface', () => {
    document.getElementById('hud-exit-surface')!.click();
    expect(cb.onExitSurface).toHaveBeenCalledTimes(1);
  });
});

describe('demolish', () => {
  it('on: every card dimmed, tool delete; Escape clears the look and calls onPlacementCancel', () => {
    demolish().click();
    expect(demolish().classList.contains('active')).toBe(true);
    expect(HudState.paletteTool).toBe('delete');
    expect(marks('mining_building')).toEqual(['dimmed']);
    expect(marks('route')).toEqual(['dimmed', 'locked']);
    expect(cb.onCardSelect.mock.calls).toEqual([['delete']]);

    press('Escape');
    expect(demolish().classList.contains('active')).toBe(false);
    expect(HudState.paletteTool).toBeNull();
    expect(marks('mining_building')).toEqual([]);
    expect(marks('route')).toEqual(['locked']);
    expect(cb.onPlacementCancel).toHaveBeenCalledTimes(1);
  });

  it('a second press turns it off and calls onPlacementCancel', () => {
    demolish().click();
    demolish().click();
    expect(demolish().classList.contains('active')).toBe(false);
    expect(HudState.paletteTool).toBeNull();
    expect(marks('mining_building')).toEqual([]);
    expect(cb.onPlacementCancel).toHaveBeenCalledTimes(1);
  });

  // One tool at a time, and the look always says which: a placement still announced while a click
  // demolishes (or the reverse) would mislead the player.
  it('turning it on during a placement hides the placement; choosing a card ends the demolish look', () => {
    showPlacementCost('mining_building', 1000);
    demolish().click();
    expect(barActive()).toBe(false);
    expect(marks('mining_building')).toEqual(['dimmed']);

    card('mining_building').click();
    expect(HudState.paletteTool).toBe('mining_building');
    expect(demolish().classList.contains('active')).toBe(false);
    expect(marks('mining_building')).toEqual(['selected']);
    expect(barActive()).toBe(true);
    expect(cb.onCardSelect.mock.calls).toEqual([['delete'], ['mining_building']]);
  });
});
