import { beforeEach, describe, expect, it } from 'vitest';
import { noteInteriorVisited, renderTutorial, toggleTutorial, TUTORIAL_STORAGE_KEY } from '../../hud/tutorial';
import { SurfaceState } from '../../surface/state';
import { HudState } from '../../hud/state';
import type { Facility } from '../../core/types';
import { freshHud } from './fixtures';

const fac = (facilityType: string): Facility => ({ id: facilityType, facilityType, phi: 0, theta: 0, level: 1 });
const overlay = () => document.getElementById('tutorial-overlay')!;
const button = (id: string) => document.getElementById(id) as HTMLButtonElement;

/** What a player reads on the card. */
const card = () => ({
  progress: document.querySelector('.tut-progress-text')?.textContent,
  bar: (document.querySelector('.tut-progress-fill') as HTMLElement | null)?.style.width,
  title: document.querySelector('.tut-title')?.textContent,
  prev: button('btn-tutorial-prev')?.disabled ? 'off' : 'on',
  next: button('btn-tutorial-next')?.disabled ? 'off' : 'on',
});

function onSurface(...types: string[]): void {
  SurfaceState.buildMode = true;
  SurfaceState.activePlanetId = 'p1';
  SurfaceState.facilities = types.map(fac);
}

function inSystemView(): void {
  SurfaceState.buildMode = false;
  SurfaceState.activePlanetId = null;
  SurfaceState.facilities = [];
}

beforeEach(() => {
  localStorage.clear();
  freshHud();
  const o = document.createElement('div');
  o.id = 'tutorial-overlay';
  o.hidden = true;
  document.body.append(o);
  HudState.tutorialPrompted = true; // the automatic first opening has its own tests below
  HudState.tutorialOpen = true;
});

describe('tutorial steps', () => {
  it('a surface with a mining building and the warehouse advances to step 4', () => {
    onSurface('mining_building', 'warehouse');
    renderTutorial();
    expect(card()).toEqual({ progress: 'Progression: 3/4', bar: '75%', title: '4. Entrer dans le bâtiment minier', prev: 'on', next: 'off' });
    expect(overlay().hidden).toBe(false);
  });

  it('the star-system view at step 0 shows step 1 with nothing done', () => {
    inSystemView();
    renderTutorial();
    expect(card()).toEqual({ progress: 'Progression: 0/4', bar: '0%', title: '1. Entrer en mode surface', prev: 'off', next: 'off' });
    // the sentence names the planet panel's button as it is labelled
    const label = document.getElementById('pp-enter-surface')!.textContent;
    expect(label).toBe('ENTRER EN SURFACE →');
    expect(document.querySelector('.tut-details')!.textContent).toBe(`Sélectionne une planète puis clique sur "${label}".`);
  });

  it('a bare surface stops at step 2; 1 of 4 done is a 25% bar', () => {
    onSurface();
    renderTutorial();
    expect(card()).toMatchObject({ progress: 'Progression: 1/4', bar: '25%', title: '2. Poser un bâtiment minier' });
  });

  it('"Précédent" onto a done step is advanced again; onto an open step it stays', () => {
    onSurface('mining_building', 'warehouse');
    renderTutorial();
    button('btn-tutorial-prev').click();
    expect(HudState.tutorialStepIdx).toBe(3);
    SurfaceState.facilities = [fac('mining_building')]; // the warehouse is gone: step 3 is open
    HudState.tutorialStepIdx = 3;
    renderTutorial();
    button('btn-tutorial-prev').click();
    expect(HudState.tutorialStepIdx).toBe(2);
    expect(card().title).toBe("3. Identifier l'entrepôt pré-placé");
  });

  it('the index never moves back by itself', () => {
    onSurface('mining_building', 'warehouse');
    renderTutorial();
    inSystemView();
    renderTutorial();
    expect(card()).toMatchObject({ progress: 'Progression: 0/4', title: '4. Entrer dans le bâtiment minier' });
  });

  it('"Suivant" stays disabled after every advance, and a forced click changes nothing', () => {
    const cases: string[][] = [[], ['mining_building'], ['warehouse'], ['mining_building', 'warehouse']];
    for (const types of cases) {
      HudState.tutorialStepIdx = 0;
      onSurface(...types);
      renderTutorial();
      expect(card().next).toBe('off');
      const before = HudState.tutorialStepIdx;
      button('btn-tutorial-next').disabled = false;
      button('btn-tutorial-next').click();
      expect(HudState.tutorialStepIdx).toBe(before);
    }
  });

  it('opening a mining building\'s interior completes step 4 and shows the completion view', () => {
    onSurface('mining_building', 'warehouse');
    renderTutorial();
    expect(card().title).toBe('4. Entrer dans le bâtiment minier');
    noteInteriorVisited();
    renderTutorial();
    expect(card()).toEqual({ progress: 'Progression: 4/4', bar: '100%', title: 'Tutoriel terminé ✅', prev: 'on', next: 'off' });
    expect(document.querySelector('.tut-details')!.textContent).toBe(
      'La chaîne de base est opérationnelle. Tu peux optimiser avec dépôts et routes.',
    );
  });

  it('an out-of-range stored index is brought back into the steps', () => {
    inSystemView();
    HudState.tutorialStepIdx = 9;
    renderTutorial();
    expect(HudState.tutorialStepIdx).toBe(3);
    HudState.tutorialStepIdx = -2;
    renderTutorial();
    expect(HudState.tutorialStepIdx).toBe(0);
  });
});

describe('opening and closing', () => {
  it('the close button hides and empties the overlay', () => {
    renderTutorial();
    button('btn-tutorial-close').click();
    expect(HudState.tutorialOpen).toBe(false);
    expect(overlay().hidden).toBe(true);
    expect(overlay().childElementCount).toBe(0);
  });

  it('without the overlay nothing happens', () => {
    overlay().remove();
    expect(() => renderTutorial()).not.toThrow();
  });

  it('opens by itself on the first surface entry only, not in the star-system view', () => {
    HudState.tutorialPrompted = false;
    HudState.tutorialOpen = false;
    inSystemView();
    renderTutorial();
    expect(overlay().hidden).toBe(true);
    onSurface();
    renderTutorial();
    expect(HudState.tutorialOpen).toBe(true);
    expect(overlay().hidden).toBe(false);
    button('btn-tutorial-close').click();
    onSurface('mining_building');
    renderTutorial();
    expect(overlay().hidden).toBe(true);
  });

  it('a player who used the "?" button before entering a surface is not prompted again', () => {
    HudState.tutorialPrompted = false;
    HudState.tutorialOpen = false;
    document.getElementById('hud-tutorial-btn')!.click();
    expect(overlay().hidden).toBe(false);
    document.getElementById('hud-tutorial-btn')!.click();
    expect(overlay().hidden).toBe(true);
    onSurface();
    renderTutorial();
    expect(overlay().hidden).toBe(true);
    toggleTutorial();
    expect(card().title).toBe('2. Poser un bâtiment minier');
  });
});

describe('a finished or closed tutorial stays closed on this machine', () => {
  /** A new session on the same machine: the HUD is built again and the player enters a surface. */
  function nextSession(): void {
    freshHud();
    const o = document.createElement('div');
    o.id = 'tutorial-overlay';
    document.body.append(o);
    onSurface('mining_building', 'warehouse');
    renderTutorial();
  }

  it.each([
    ['closed with ✕', () => button('btn-tutorial-close').click()],
    ['closed with "?"', () => document.getElementById('hud-tutorial-btn')!.click()],
    ['completed', () => {
      onSurface('mining_building', 'warehouse');
      noteInteriorVisited();
      renderTutorial();
      expect(card().title).toBe('Tutoriel terminé ✅');
    }],
  ])('%s, it does not open by itself next session; "?" still opens it', (_how, end) => {
    onSurface();
    renderTutorial();
    end();
    nextSession();
    expect(HudState.tutorialOpen).toBe(false);
    expect(overlay().hidden).toBe(true);
    document.getElementById('hud-tutorial-btn')!.click();
    expect(overlay().hidden).toBe(false);
  });

  it('a tutorial neither closed nor completed opens again next session; an unreadable store counts as new', () => {
    onSurface();
    renderTutorial();
    nextSession();
    expect(overlay().hidden).toBe(false);
    localStorage.setItem(TUTORIAL_STORAGE_KEY, '{not json');
    nextSession();
    expect(overlay().hidden).toBe(false);
    expect(card().title).toBe('4. Entrer dans le bâtiment minier');
  });
});
