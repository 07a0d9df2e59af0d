// The tutorial card: four first steps on a planet's surface, whose progress is read from the live
// surface state at every render. It opens by itself the first time the player is on a surface
// after the HUD is built; the top bar's "?" button opens and closes it at any time.
import { SurfaceState } from '../surface/state';
import { button, el, withChildren } from './dom';
import { HudState } from './state';

export const TUTORIAL_OVERLAY_ID = 'tutorial-overlay';

export interface TutorialStep {
  title: string;
  details: string;
  done: (s: typeof SurfaceState) => boolean;
}

const hasFacility = (s: typeof SurfaceState, type: string): boolean =>
  Array.isArray(s.facilities) && s.facilities.some((f) => f?.facilityType === type);

export const tutorialSteps: readonly TutorialStep[] = [
  {
    title: '1. Entrer en mode surface',
    details: 'Sélectionne une planète puis clique sur "Entrer en mode surface".',
    done: (s) => s.buildMode && s.activePlanetId !== null && s.activePlanetId !== undefined,
  },
  {
    title: '2. Poser un bâtiment minier',
    details: 'Place au moins un bâtiment minier ⛏️ sur la planète.',
    done: (s) => hasFacility(s, 'mining_building'),
  },
  {
    title: "3. Identifier l'entrepôt pré-placé",
    details: "L'entrepôt est automatiquement posé à un emplacement fixe.",
    done: (s) => hasFacility(s, 'warehouse'),
  },
  {
    title: '4. Entrer dans le bâtiment minier',
    details: 'Clique sur le bâtiment minier pour configurer la chaîne de production intérieure.',
    done: () => false,
  },
];

const onSurface = (): boolean => tutorialSteps[0].done(SurfaceState);

/** Opens the card when it is closed, closes it when open (the top bar's "?" button). */
export function toggleTutorial(): void {
  HudState.tutorialPrompted = true;
  HudState.tutorialOpen = !HudState.tutorialOpen;
  renderTutorial();
}

/** Redraws the tutorial card from the surface state, advancing past the steps already done. */
export function renderTutorial(): void {
  const overlay = document.getElementById(TUTORIAL_OVERLAY_ID);
  if (!overlay) return;
  // A player's first time on a surface opens the card once; after that only the player does.
  if (!HudState.tutorialPrompted && onSurface()) {
    HudState.tutorialPrompted = true;
    HudState.tutorialOpen = true;
  }
  document.getElementById('hud-tutorial-btn')?.classList.toggle('active', HudState.tutorialOpen);
  if (!HudState.tutorialOpen) {
    overlay.hidden = true;
    overlay.style.display = 'none';
    overlay.replaceChildren();
    return;
  }

  const last = tutorialSteps.length - 1;
  let idx = Math.trunc(Number(HudState.tutorialStepIdx));
  if (!Number.isFinite(idx) || idx < 0) idx = 0;
  if (idx > last) idx = last;
  while (idx < last && tutorialSteps[idx].done(SurfaceState)) idx += 1;
  HudState.tutorialStepIdx = idx;

  const step = tutorialSteps[idx];
  const doneCount = tutorialSteps.filter((s) => s.done(SurfaceState)).length;
  const nextAllowed = idx < last && step.done(SurfaceState);
  const allDone = doneCount === tutorialSteps.length;

  const close = button('tut-close', '✕', 'btn-tutorial-close');
  close.addEventListener('click', () => {
    HudState.tutorialOpen = false;
    renderTutorial();
  });
  const prev = button('tut-btn', 'Précédent', 'btn-tutorial-prev');
  prev.disabled = idx === 0;
  prev.addEventListener('click', () => {
    HudState.tutorialStepIdx = Math.max(0, idx - 1);
    renderTutorial();
  });
  const next = button(nextAllowed ? 'tut-btn tut-next-ready' : 'tut-btn', 'Suivant', 'btn-tutorial-next');
  next.disabled = !nextAllowed;
  next.addEventListener('click', () => {
    if (!nextAllowed) return;
    HudState.tutorialStepIdx = Math.min(last, idx + 1);
    renderTutorial();
  });

  const fill = el('div', 'tut-progress-fill');
  fill.style.width = `${Math.round((doneCount / tutorialSteps.length) * 100)}%`;

  const card = withChildren(
    el('div', 'tut-card'),
    withChildren(el('div', 'tut-header'), el('span', 'tut-label', 'Tutoriel'), close),
    el('div', 'tut-progress-text', `Progression: ${doneCount}/${tutorialSteps.length}`),
    withChildren(el('div', 'tut-progress'), fill),
    el('div', 'tut-title', allDone ? 'Tutoriel terminé ✅' : step.title),
    el(
      'div',
      'tut-details',
      allDone ? 'La chaîne de base est opérationnelle. Tu peux optimiser avec dépôts et routes.' : step.details,
    ),
    withChildren(el('div', 'tut-actions'), prev, next),
  );
  overlay.replaceChildren(card);
  overlay.hidden = false;
  overlay.style.display = 'block';
}
