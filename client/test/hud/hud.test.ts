import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createHud, destroyHud } from '../../hud/hud';
import { toggleFloatPanel } from '../../hud/dock';
import { hidePlanetBar, restoreSurfaceHud, setSurfaceMode, showPlanetBar, stowSurfaceHud, syncSurfaceHud } from '../../hud/surfaceHud';
import { revealAdminButton, setPlayerBadge, setResearchProgress, updateResourceCells, updateWarehouseCells } from '../../hud/topBar';
import * as empire from '../../hud/empire';
import { HudState } from '../../hud/state';
import { SurfaceState } from '../../surface/state';
import { InteriorState } from '../../interior/state';
import type { EconomyState } from '../../core/types';
import { setLocale } from '../../core/locale';
import { freshHud, planet, NNBSP, openPanels, press, text, type CallbackSpies } from './fixtures';

const HOSTILE = '<img src=x onerror=alert(1)>';

let cb: CallbackSpies;
beforeEach(() => {
  cb = freshHud();
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('HUD life cycle', () => {
  it('builds the frame in the system-view state', () => {
    const order = [...document.body.children].map((n) => n.id || n.className);
    expect(order).toEqual([
      'hud-topbar',
      'hud-planet-bar',
      'hud-planet-panel',
      'hud-dock-glow',
      'hud-dock',
      'hud-build-palette',
      'hud-placement-bar',
      'hud-fp-empire',
      'hud-fp-research',
      'hud-fp-market',
      'hud-fp-routes',
    ]);
    expect(document.body.classList.contains('game-mode')).toBe(true);
    expect(document.body.classList.contains('surface-mode')).toBe(false);
    expect(document.getElementById('hud-planet-bar')!.style.display).toBe('none');
    expect(document.getElementById('hud-planet-panel')!.classList.contains('hidden')).toBe(true);
    expect(document.getElementById('hp-admin-btn')!.classList.contains('hidden')).toBe(true);
    expect([...document.querySelectorAll('.dock-btn')].map((b) => (b as HTMLElement).dataset.action)).toEqual([
      'empire',
      'research',
      'market',
      'routes',
      'build',
    ]);
    expect(text('market-rows')).toBe('Chargement…');
    expect(openPanels()).toEqual([]);
  });

  it('a second createHud builds nothing and keeps the first callbacks', () => {
    const other = { onLogout: vi.fn() };
    createHud(other);
    expect(document.querySelectorAll('.hud-topbar')).toHaveLength(1);
    expect(document.querySelectorAll('.hud-dock')).toHaveLength(1);
    document.getElementById('hp-logout-btn')!.click();
    expect(cb.onLogout).toHaveBeenCalledTimes(1);
    expect(other.onLogout).not.toHaveBeenCalled();
  });

  it('the two sign-out buttons each call their own callback; signing out everywhere asks first', () => {
    vi.useFakeTimers();
    const everywhere = document.getElementById('hp-logout-all-btn')!;
    everywhere.click();
    expect(cb.onLogoutEverywhere).not.toHaveBeenCalled();
    expect(everywhere.textContent).toBe('SÛR ?');
    // unanswered, the question goes away and the next click asks again
    vi.advanceTimersByTime(4000);
    expect(everywhere.textContent).toBe('PARTOUT');
    everywhere.click();
    expect(cb.onLogoutEverywhere).not.toHaveBeenCalled();
    everywhere.click();
    vi.useRealTimers();
    expect(everywhere.textContent).toBe('PARTOUT');
    expect(cb.onLogoutEverywhere).toHaveBeenCalledTimes(1);
    expect(cb.onLogout).not.toHaveBeenCalled();
    document.getElementById('hp-logout-btn')!.click();
    expect(cb.onLogout).toHaveBeenCalledTimes(1);
    expect(cb.onLogoutEverywhere).toHaveBeenCalledTimes(1);
  });

  it('destroyHud leaves no HUD element, and a new HUD has exactly one key handler', () => {
    toggleFloatPanel('research');
    document.body.classList.add('surface-mode');
    Object.assign(HudState, { tutorialOpen: true, tutorialStepIdx: 3 });
    destroyHud();
    expect(document.body.children).toHaveLength(0);
    expect(document.body.className).toBe('');
    expect(HudState.openPanel).toBeNull();
    expect([HudState.tutorialOpen, HudState.tutorialStepIdx]).toEqual([false, 0]);

    press('1'); // no HUD, no handler: nothing to toggle and nothing thrown
    const second = { onLogout: vi.fn() };
    createHud(second);
    expect(openPanels()).toEqual([]);
    press('1'); // two handlers would open and close the panel again
    expect(openPanels()).toEqual(['empire']);
    document.getElementById('hp-logout-btn')!.click();
    expect(second.onLogout).toHaveBeenCalledTimes(1);
    expect(cb.onLogout).not.toHaveBeenCalled();
  });

  it('an open empire panel ends its subscriptions when the HUD goes', () => {
    const detach = vi.spyOn(empire, 'detachEmpirePanel');
    press('1');
    destroyHud();
    expect(detach).toHaveBeenCalledTimes(1);
  });

  it('updates that arrive after destroyHud do nothing', () => {
    destroyHud();
    expect(() => {
      updateResourceCells({ needsSetup: false, company: { name: 'A', credits: 5 } });
      updateWarehouseCells([{ resourceType: 'metal_ore', amount: 3 }], 'w1');
      setPlayerBadge('A');
      showPlanetBar('X');
      hidePlanetBar();
      setSurfaceMode(true);
      toggleFloatPanel('empire');
      revealAdminButton(() => {});
    }).not.toThrow();
    expect(document.body.querySelector('[id^="hud-"]')).toBeNull();
  });

  it('absent callbacks are skipped', () => {
    destroyHud();
    createHud({});
    expect(() => {
      document.getElementById('hp-logout-btn')!.click();
      document.getElementById('pp-exit')!.click();
      document.getElementById('pp-enter-surface')!.click();
    }).not.toThrow();
  });
});

describe('top bar figures', () => {
  it.each([
    [1234567, `1${NNBSP}234${NNBSP}567`],
    [0, '0'],
    [999, '999'],
    [-4500, `-4${NNBSP}500`],
    [1234.5, `1${NNBSP}234,5`],
    [0.12345, '0,123'],
  ])('credits %s read %s', (credits, shown) => {
    updateResourceCells({ needsSetup: false, company: { name: 'A', credits } });
    expect(text('hud-res-credits')).toBe(shown);
  });

  it('keeps the last value when the state is missing or unreadable', () => {
    updateResourceCells({ needsSetup: false, company: { name: 'A', credits: 42 } });
    const unreadable = [null, undefined, { needsSetup: true }, { needsSetup: false, company: { name: 'A', credits: 'x' } }];
    for (const eco of unreadable) updateResourceCells(eco as unknown as EconomyState | null);
    expect(text('hud-res-credits')).toBe('42');
  });

  it.each([
    ['fr', 120, '+5 ¢/tick d’aide', 'Aide : sous 300 ¢, votre compagnie reçoit jusqu’à 5 ¢ à chaque tick (5 s).'],
    ['fr', 298, '+2 ¢/tick d’aide', 'Aide : sous 300 ¢, votre compagnie reçoit jusqu’à 5 ¢ à chaque tick (5 s).'],
    ['en', -40, '+5 ¢/tick relief', 'Relief: below 300 ¢, your company receives up to 5 ¢ every tick (5 s).'],
    ['fr', 300, '', null],
    ['en', 5000, '', null],
  ] as const)('relief under the credits (%s, %s ¢)', (locale, credits, line, hint) => {
    setLocale(locale);
    try {
      // a company that was below the line and is no longer loses the line
      updateResourceCells({ needsSetup: false, company: { name: 'A', credits: 10 } });
      updateResourceCells({ needsSetup: false, company: { name: 'A', credits } });
      expect(text('hud-rate-credits')).toBe(line);
      expect(document.getElementById('hud-rate-credits')!.closest('.res-cell')!.getAttribute('title')).toBe(hint);
    } finally {
      setLocale('fr');
    }
  });

  it('under the credits, the change per minute measured over the refreshes of the last minute', () => {
    const clock = vi.spyOn(performance, 'now');
    const at = (seconds: number, credits: number) => {
      clock.mockReturnValue(seconds * 1000);
      updateResourceCells({ needsSetup: false, company: { name: 'A', credits } });
      return text('hud-rate-credits');
    };
    try {
      expect(at(0, 1000)).toBe(''); // one value: no rate yet
      expect(at(25, 1090)).toBe(''); // too short a span to measure
      // 18 ¢ a tick, refreshes 5 s apart: +216 ¢ a minute
      expect(at(30, 1108)).toBe('+216 ¢/min');
      for (let t = 35; t <= 60; t += 5) at(t, 1000 + (18 * t) / 5);
      expect(at(65, 1234)).toBe('+216 ¢/min');
      // a research bought at 70 s: over the minute from 25 s to 85 s the balance fell by 34, and it says so
      at(70, 1252 - 250);
      at(75, 1020);
      at(80, 1038);
      expect(at(85, 1056)).toBe('−34 ¢/min');
      // below the relief threshold both show, the rate first
      for (let t = 90; t <= 150; t += 5) at(t, 100);
      expect(at(155, 100)).toBe('±0 ¢/min · +5 ¢/tick d’aide');
    } finally {
      clock.mockRestore();
    }
  });

  it('the badge bar shows the share of the research catalogue unlocked', () => {
    const fill = () => (document.querySelector('.hud-player .xp-fill') as HTMLElement).style.width;
    expect(fill()).toBe('');
    setResearchProgress(2, 8);
    expect(fill()).toBe('25%');
    expect(document.querySelector('.hud-player .xp-bar')!.getAttribute('title')).toBe('Recherche : 2/8 technologies');
    setResearchProgress(9, 8);
    expect(fill()).toBe('100%');
    setResearchProgress(NaN, 8);
    expect(fill()).toBe('100%');
  });

  it('the badge shows the name as text and its upper-cased first character', () => {
    expect(text('hud-player-name')).toBe('—');
    expect(text('hud-player-avatar')).toBe('?');
    setPlayerBadge('nova corp');
    expect([text('hud-player-name'), text('hud-player-avatar')]).toEqual(['nova corp', 'N']);
    setPlayerBadge(HOSTILE);
    expect(text('hud-player-name')).toBe(HOSTILE);
    expect(text('hud-player-avatar')).toBe('<');
    expect(document.querySelector('.hud-topbar img')).toBeNull();
  });

  it('the admin button stays hidden until revealed, then calls its handler once per click', () => {
    const open = vi.fn();
    revealAdminButton(open);
    revealAdminButton(open);
    const admin = document.getElementById('hp-admin-btn')!;
    expect(admin.classList.contains('hidden')).toBe(false);
    expect(admin.textContent).toBe(' ADMIN');
    admin.click();
    expect(open).toHaveBeenCalledTimes(1);
  });
});

describe('planet bar and warehouse cells', () => {
  const cells = (): string[][] =>
    [...document.querySelectorAll('#hud-warehouse-cells .wh-cell')].map((c) => [
      (c.querySelector('.wh-dot') as HTMLElement).style.background,
      c.querySelector('.wh-amount')!.textContent!,
      c.querySelector('.wh-label')!.textContent!,
    ]);

  it.each([
    ['an empty list', [], []],
    ['amounts all 0', [{ resourceType: 'metal_ore', amount: 0 }, { resourceType: 'metal_plate', amount: 0 }], []],
    ['one entry', [{ resourceType: 'metal_ingot', amount: 12 }], [['#f59e0b', '12', 'Lingot']]],
    [
      'entries in list order, zero skipped, French format',
      [
        { resourceType: 'metal_plate', amount: 2500 },
        { resourceType: 'metal_ore', amount: 0 },
        { resourceType: 'metal_ore', amount: 7.25 },
      ],
      [
        ['#22d3ee', `2${NNBSP}500`, 'Plaque'],
        ['#94a3b8', '7,25', 'Minerai'],
      ],
    ],
    ['an unknown type, grey with its raw name', [{ resourceType: HOSTILE, amount: 1 }], [['#64748b', '1', HOSTILE]]],
    ['unreadable amounts skipped', [{ resourceType: 'metal_ore', amount: '5' }, null], []],
  ])('%s', (_name, inventory, expected) => {
    updateWarehouseCells([{ resourceType: 'metal_ore', amount: 99 }], 'w1');
    updateWarehouseCells(inventory as never, 'w1');
    expect(cells()).toEqual(expected);
    const container = document.getElementById('hud-warehouse-cells')!;
    expect(container.querySelectorAll('.wh-sep')).toHaveLength(expected.length);
    if (expected.length) expect(container.firstElementChild!.className).toBe('wh-sep');
    expect(container.querySelector('img')).toBeNull();
  });

  it('each stock shows its change per minute, measured over the readings of its own warehouse', () => {
    const clock = vi.spyOn(performance, 'now');
    const read = (seconds: number, warehouse: string, ore: number, plate: number) => {
      clock.mockReturnValue(seconds * 1000);
      updateWarehouseCells(
        [
          { resourceType: 'metal_ore', amount: ore },
          { resourceType: 'metal_plate', amount: plate },
        ],
        warehouse,
      );
      return [...document.querySelectorAll('#hud-warehouse-cells .wh-cell')].map((c) => [
        c.querySelector('.wh-label')!.textContent,
        c.querySelector('.wh-rate')?.textContent ?? '',
        c.querySelector('.wh-rate')?.className ?? '',
      ]);
    };
    try {
      expect(read(0, 'w1', 10, 50)).toEqual([['Minerai', '', ''], ['Plaque', '', '']]); // no span yet
      // ore gains 4 every 3 s reading (+80/min), plates are sold 1 every 3 s (−20/min)
      for (let t = 3; t < 30; t += 3) read(t, 'w1', 10 + (4 * t) / 3, 50 - t / 3);
      expect(read(30, 'w1', 50, 40)).toEqual([
        ['Minerai', '+80/min', 'wh-rate wh-rate-up'],
        ['Plaque', '−20/min', 'wh-rate wh-rate-down'],
      ]);
      expect(document.querySelector('.wh-rate')!.getAttribute('title')).toBe('Variation du stock mesurée sur la dernière minute');
      // another planet's warehouse: its own readings, none yet
      expect(read(33, 'w2', 500, 1)).toEqual([['Minerai', '', ''], ['Plaque', '', '']]);
      // back to the first after the planet bar was put away: the old readings are no measure of now
      hidePlanetBar();
      expect(read(200, 'w1', 900, 40)).toEqual([['Minerai', '', ''], ['Plaque', '', '']]);
      expect(read(230, 'w1', 900, 40)).toEqual([['Minerai', '±0/min', 'wh-rate'], ['Plaque', '±0/min', 'wh-rate']]);
      setLocale('en');
      expect(read(233, 'w1', 900, 40)[0][1]).toBe('±0/min');
      expect(document.querySelector('.wh-rate')!.getAttribute('title')).toBe('Change of this stock measured over the last minute');
    } finally {
      setLocale('fr');
      clock.mockRestore();
    }
  });

  it('a reading asked for before the one on show is dropped (the surface loading and the periodic reading overlap)', () => {
    updateWarehouseCells([{ resourceType: 'metal_ore', amount: 9 }], 'w1', 2000);
    updateWarehouseCells([{ resourceType: 'metal_ore', amount: 5 }], 'w1', 1000);
    expect(cells()).toEqual([['#94a3b8', '9', 'Minerai']]);
    updateWarehouseCells([{ resourceType: 'metal_ore', amount: 12 }], 'w1', 3000);
    expect(cells()).toEqual([['#94a3b8', '12', 'Minerai']]);
  });

  it('showPlanetBar shows the name as text; hidePlanetBar hides and empties the cells', () => {
    showPlanetBar(HOSTILE);
    const bar = document.getElementById('hud-planet-bar')!;
    expect(bar.style.display).toBe('');
    expect(text('hud-planet-bar-name')).toBe(HOSTILE);
    updateWarehouseCells([{ resourceType: 'metal_ore', amount: 3 }], 'w1');
    hidePlanetBar();
    expect(bar.style.display).toBe('none');
    expect(document.getElementById('hud-warehouse-cells')!.childElementCount).toBe(0);
  });
});

describe('floating panels and keyboard', () => {
  // Each row: key presses in order, then the panels open and the empire load/detach counts.
  it.each([
    [['1'], ['empire'], 1, 0],
    [['1', '1'], [], 1, 1],
    [['1', '2'], ['research'], 1, 1],
    [['2', '3', '4'], ['routes'], 0, 0],
    [['3', 'Escape'], [], 0, 0],
    [['1', 'Escape'], [], 1, 1],
    [['Escape'], [], 0, 0],
    [['5', 'a', 'Enter', '0'], [], 0, 0],
  ])('keys %j leave %j open', (keys, open, loads, detaches) => {
    const load = vi.spyOn(empire, 'loadEmpirePanel');
    const detach = vi.spyOn(empire, 'detachEmpirePanel');
    for (const k of keys) press(k);
    expect(openPanels()).toEqual(open);
    expect(HudState.openPanel).toBe(open[0] ?? null);
    expect([load.mock.calls.length, detach.mock.calls.length]).toEqual([loads, detaches]);
  });

  it('5 opens and closes the palette on a surface, as its BUILD button; elsewhere it does nothing', () => {
    const palette = document.getElementById('hud-build-palette')!;
    const build = document.querySelector('.dock-btn[data-action="build"]')!;
    press('5');
    expect(palette.classList.contains('open')).toBe(false);
    document.body.classList.add('surface-mode');
    press('5');
    expect([palette.classList.contains('open'), build.classList.contains('dock-active')]).toEqual([true, true]);
    press('5');
    expect(palette.classList.contains('open')).toBe(false);
    // inside a building the BUILD button rests, and so does its key
    document.body.classList.add('interior-mode');
    press('5');
    expect(palette.classList.contains('open')).toBe(false);
    document.body.classList.remove('interior-mode', 'surface-mode');
  });

  it('dock buttons and close buttons follow the same rule', () => {
    const dock = (action: string) => document.querySelector<HTMLElement>(`.dock-btn[data-action="${action}"]`)!;
    dock('market').click();
    dock('routes').click();
    expect(openPanels()).toEqual(['routes']);
    document.querySelector<HTMLElement>('.fp-close[data-panel="routes"]')!.click();
    expect(openPanels()).toEqual([]);
    expect(HudState.openPanel).toBeNull();
    toggleFloatPanel('nonsense');
    expect(HudState.openPanel).toBeNull();
  });

  it('Escape cancels a chosen tool first and leaves the open panel open', () => {
    press('2');
    HudState.paletteTool = 'mining_building';
    document.getElementById('hud-placement-bar')!.classList.add('active');
    press('Escape');
    expect(HudState.paletteTool).toBeNull();
    expect(document.getElementById('hud-placement-bar')!.classList.contains('active')).toBe(false);
    expect(cb.onPlacementCancel).toHaveBeenCalledTimes(1);
    expect(openPanels()).toEqual(['research']);
    press('Escape');
    expect(openPanels()).toEqual([]);
    expect(cb.onPlacementCancel).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a text input', () => Object.assign(document.createElement('input'), { type: 'text' })],
    ['a number input', () => Object.assign(document.createElement('input'), { type: 'number' })],
    ['a text area', () => document.createElement('textarea')],
  ])('typing into %s opens no panel', (_name, make) => {
    const field = make();
    document.body.append(field);
    press('1', field);
    expect(openPanels()).toEqual([]);
    press('2');
    press('Escape', field);
    expect(openPanels()).toEqual(['research']);
  });
});

describe('surface HUD', () => {
  const buildButton = () => document.querySelector<HTMLElement>('.dock-btn[data-action="build"]')!;
  const palette = () => document.getElementById('hud-build-palette')!;

  it('BUILD opens and closes the palette; the slide-out ends on its own animation end', () => {
    setSurfaceMode(true);
    buildButton().click();
    expect(palette().classList.contains('open')).toBe(true);
    expect(buildButton().classList.contains('dock-active')).toBe(true);
    buildButton().click();
    expect([...palette().classList]).toContain('closing');
    expect(palette().classList.contains('open')).toBe(false);
    expect(buildButton().classList.contains('dock-active')).toBe(false);
    palette().querySelector('.bp-inner')!.dispatchEvent(new Event('animationend', { bubbles: true }));
    expect(palette().classList.contains('closing')).toBe(true);
    palette().dispatchEvent(new Event('animationend'));
    expect(palette().classList.contains('closing')).toBe(false);
  });

  it('leaving surface mode closes every panel and the palette and relabels the surface button', () => {
    setSurfaceMode(true);
    expect(text('pp-enter-surface')).toBe('← SORTIR DE LA SURFACE');
    buildButton().click();
    press('1');
    const detach = vi.spyOn(empire, 'detachEmpirePanel');
    setSurfaceMode(false);
    expect(document.body.classList.contains('surface-mode')).toBe(false);
    expect(openPanels()).toEqual([]);
    expect(HudState.openPanel).toBeNull();
    expect(detach).toHaveBeenCalledTimes(1);
    expect(palette().classList.contains('open')).toBe(false);
    expect(buildButton().classList.contains('dock-active')).toBe(false);
    expect(text('pp-enter-surface')).toBe('ENTRER EN SURFACE →');
  });

  it.each([
    ['build mode on that planet', 'p1', { buildMode: true, activePlanetId: 'p1' }, false, true],
    ['build mode off', 'p1', { buildMode: false, activePlanetId: 'p1' }, false, false],
    ['another planet is active', 'p1', { buildMode: true, activePlanetId: 'p2' }, false, false],
    ['the id differs only in type', '1', { buildMode: true, activePlanetId: 1 }, false, false],
    ['the interior editor is open', 'p1', { buildMode: true, activePlanetId: 'p1' }, true, false],
  ])('syncSurfaceHud: %s', (_name, planetId, surface, interior, shown) => {
    Object.assign(SurfaceState, surface);
    InteriorState.active = interior;
    HudState.paletteTool = 'mining_building';
    syncSurfaceHud(planet({ id: planetId }));
    expect(document.body.classList.contains('surface-mode')).toBe(shown);
    expect(document.getElementById('hud-planet-panel')!.classList.contains('hidden')).toBe(!shown);
    expect(HudState.paletteTool).toBe(shown ? 'mining_building' : null);
    if (shown) expect(text('pp-name')).toBe('Kessa');
  });

  describe('the interior editor over the surface', () => {
    // The editor's panel stands at the left; the research panel is wide enough to reach it, the
    // routes panel stays in the middle.
    const editor = new DOMRect(14, 200, 220, 300);
    const place = (id: string, rect: DOMRect) => vi.spyOn(document.getElementById(`hud-fp-${id}`)!, 'getBoundingClientRect').mockReturnValue(rect);
    beforeEach(() => {
      place('research', new DOMRect(190, 88, 900, 600));
      place('routes', new DOMRect(320, 88, 640, 600));
    });

    it.each([
      ['the palette and a panel over the editor go, and come back', 'research', [], null],
      ['a panel beside the editor stays open throughout', 'routes', ['routes'], 'routes'],
    ])('%s', (_name, panel, openInside, afterPanel) => {
      setSurfaceMode(true);
      buildButton().click();
      toggleFloatPanel(panel);
      stowSurfaceHud(editor);
      expect(palette().classList.contains('open')).toBe(false);
      expect(openPanels()).toEqual(openInside);
      restoreSurfaceHud();
      expect(palette().classList.contains('open')).toBe(true);
      expect(buildButton().classList.contains('dock-active')).toBe(true);
      expect(openPanels()).toEqual([panel]);
      expect(HudState.openPanel).toBe(afterPanel ?? panel);
    });

    it('a panel opened inside is kept instead of the one put away; leaving the surface gives nothing back', () => {
      setSurfaceMode(true);
      buildButton().click();
      toggleFloatPanel('research');
      stowSurfaceHud(editor);
      toggleFloatPanel('routes');
      restoreSurfaceHud();
      expect(openPanels()).toEqual(['routes']);
      expect(palette().classList.contains('open')).toBe(true);

      stowSurfaceHud(editor);
      restoreSurfaceHud(false);
      expect(palette().classList.contains('open')).toBe(false);
      // nothing is left over for a later opening
      stowSurfaceHud(editor);
      restoreSurfaceHud();
      expect(palette().classList.contains('open')).toBe(false);
    });
  });

  it('the planet panel buttons leave or enter the surface', () => {
    document.getElementById('pp-enter-surface')!.click();
    expect([cb.onEnterSurface.mock.calls.length, cb.onExitSurface.mock.calls.length]).toEqual([1, 0]);
    setSurfaceMode(true);
    document.getElementById('pp-enter-surface')!.click();
    document.getElementById('pp-exit')!.click();
    expect([cb.onEnterSurface.mock.calls.length, cb.onExitSurface.mock.calls.length]).toEqual([1, 2]);
  });
});

describe('language selector of the top bar', () => {
  const choose = (value: string): void => {
    const select = document.getElementById('hud-locale') as HTMLSelectElement;
    select.value = value;
    select.dispatchEvent(new Event('change'));
  };

  it('rewrites the frame and the open panel at once and keeps what is open', () => {
    try {
      setSurfaceMode(true);
      toggleFloatPanel('market');
      const dockLabels = (): string[] => [...document.querySelectorAll('.dock-label')].map((n) => n.textContent ?? '');
      expect(dockLabels()).toEqual(['EMPIRE', 'RECHERCHE', 'MARCHÉ', 'ROUTES', 'BUILD']);
      choose('en');
      expect(dockLabels()).toEqual(['EMPIRE', 'RESEARCH', 'MARKET', 'ROUTES', 'BUILD']);
      expect(document.querySelector('#hud-fp-market .fp-title')!.textContent).toBe('MARKET');
      expect(text('hp-logout-btn')).toBe('SIGN OUT');
      expect(document.querySelector('.hud-quality-label')!.textContent).toBe('Quality');
      expect(openPanels()).toEqual(['market']);
      expect(document.body.classList.contains('surface-mode')).toBe(true);
      expect(localStorage.getItem('vx_locale')).toBe('en');
      choose('xx');
      expect(localStorage.getItem('vx_locale')).toBe('en');
      choose('fr');
      expect(dockLabels()[2]).toBe('MARCHÉ');
    } finally {
      setLocale('fr');
    }
  });

  it('draws the planet panel again from the surface: a facility row made of two texts follows too', () => {
    try {
      const p = planet();
      SurfaceState.selectedPlanet = p;
      SurfaceState.planetStats = null;
      SurfaceState.facilities = [{ id: 'F', facilityType: 'mining_building', phi: 1, theta: 1, level: 2 }];
      Object.assign(SurfaceState, { buildMode: true, activePlanetId: p.id });
      InteriorState.active = false;
      syncSurfaceHud(p);
      const row = (): string | null | undefined => document.querySelector('.pp-fac-name')?.textContent;
      expect(row()).toBe('Bâtiment minier Lv.2');
      choose('en');
      expect(row()).toBe('Mining building Lv.2');
      expect(document.querySelector('.pp-fac-status')?.textContent).toBe('● Active');
    } finally {
      SurfaceState.selectedPlanet = null;
      SurfaceState.facilities = [];
      SurfaceState.buildMode = false;
      setLocale('fr');
    }
  });
});
