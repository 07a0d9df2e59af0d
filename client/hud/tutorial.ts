// The tutorial card: four first steps on a planet's surface, whose progress is read from the live
// surface state at every render. It opens by itself the first time the player is on a surface
// after the HUD is built, unless it was finished or closed on this machine before (kept in local
// storage); the top bar's "?" button opens and closes it at any time.
import { tr } from '../core/locale';
import { SurfaceState } from '../surface/state';
import { button, el, withChildren } from './dom';
import { HudState } from './state';

export const TUTORIAL_OVERLAY_ID = 'tutorial-overlay';

/** Local storage: "visited" once a mining building's interior was opened, "finished" once the card was closed or completed. */
export const TUTORIAL_STORAGE_KEY = 'vx_tutorial';

interface TutorialProgress {
  interiorVisited: boolean;
  finished: boolean;
}

function readProgress(): TutorialProgress {
  let raw: unknown = null;
  try {
    raw = JSON.parse(localStorage.getItem(TUTORIAL_STORAGE_KEY) ?? 'null');
  } catch {
    raw = null; // an unreadable value counts as a tutorial never begun
  }
  const r = raw && typeof raw === 'object' ? (raw as Partial<TutorialProgress>) : {};
  return { interiorVisited: r.interiorVisited === true, finished: r.finished === true };
}

function writeProgress(change: Partial<TutorialProgress>): void {
  const next = { ...readProgress(), ...change };
  try {
    localStorage.setItem(TUTORIAL_STORAGE_KEY, JSON.stringify(next));
  } catch {
    // a store that refuses writes keeps nothing: the card will open again next session
  }
}

/** The player opened a mining building's interior (the interior editor calls this): the last step is done. */
export function noteInteriorVisited(): void {
  if (!readProgress().interiorVisited) writeProgress({ interiorVisited: true });
}

export interface TutorialStep {
  title: string;
  details: string;
  done: (s: typeof SurfaceState) => boolean;
}

const hasFacility = (s: typeof SurfaceState, type: string): boolean =>
  Array.isArray(s.facilities) && s.facilities.some((f) => f?.facilityType === type);

/** The steps in the active language (read at each render, so a language change follows). */
export function tutorialSteps(): readonly TutorialStep[] {
  return [
    {
      title: tr('tutorialStep1Title'),
      details: tr('tutorialStep1Details', { button: tr('enterSurfaceButton') }),
      done: (s) => s.buildMode && s.activePlanetId !== null && s.activePlanetId !== undefined,
    },
    {
      title: tr('tutorialStep2Title'),
      details: tr('tutorialStep2Details'),
      done: (s) => hasFacility(s, 'mining_building'),
    },
    {
      title: tr('tutorialStep3Title'),
      details: tr('tutorialStep3Details'),
      done: (s) => hasFacility(s, 'warehouse'),
    },
    {
      title: tr('tutorialStep4Title'),
      details: tr('tutorialStep4Details'),
      done: () => readProgress().interiorVisited,
    },
  ];
}

const onSurface = (): boolean => tutorialSteps()[0].done(SurfaceState);

/** Opens the card when it is closed, closes it when open (the top bar's "?" button). */
export function toggleTutorial(): void {
  HudState.tutorialPrompted = true;
  SurfaceState.tutorialOpen = !SurfaceState.tutorialOpen;
  if (!SurfaceState.tutorialOpen) writeProgress({ finished: true });
  renderTutorial();
}

/** Redraws the tutorial card from the surface state, advancing past the steps already done. */
export function renderTutorial(): void {
  const overlay = document.getElementById(TUTORIAL_OVERLAY_ID);
  if (!overlay) return;
  // A player's first time on a surface opens the card once; after that only the player does.
  // A tutorial finished or closed on this machine stays closed until the player asks for it.
  if (!HudState.tutorialPrompted && onSurface()) {
    HudState.tutorialPrompted = true;
    SurfaceState.tutorialOpen = !readProgress().finished;
  }
  document.getElementById('hud-tutorial-btn')?.classList.toggle('active', SurfaceState.tutorialOpen);
  if (!SurfaceState.tutorialOpen) {
    overlay.hidden = true;
    overlay.style.display = 'none';
    overlay.replaceChildren();
    return;
  }

  const steps = tutorialSteps();
  const last = steps.length - 1;
  let idx = Math.trunc(Number(SurfaceState.tutorialStepIdx));
  if (!Number.isFinite(idx) || idx < 0) idx = 0;
  if (idx > last) idx = last;
  while (idx < last && steps[idx].done(SurfaceState)) idx += 1;
  SurfaceState.tutorialStepIdx = idx;

  const step = steps[idx];
  const doneCount = steps.filter((s) => s.done(SurfaceState)).length;
  const nextAllowed = idx < last && step.done(SurfaceState);
  const allDone = doneCount === steps.length;
  // the completion view is shown now; the next session does not open the card by itself
  if (allDone) writeProgress({ finished: true });

  const close = button('tut-close', '✕', 'btn-tutorial-close');
  close.addEventListener('click', () => {
    SurfaceState.tutorialOpen = false;
    writeProgress({ finished: true });
    renderTutorial();
  });
  close.title = tr('tutorialClose');
  const prev = button('tut-btn', tr('tutorialPrev'), 'btn-tutorial-prev');
  prev.disabled = idx === 0;
  prev.addEventListener('click', () => {
    SurfaceState.tutorialStepIdx = Math.max(0, idx - 1);
    renderTutorial();
  });
  const next = button(nextAllowed ? 'tut-btn tut-next-ready' : 'tut-btn', tr('tutorialNext'), 'btn-tutorial-next');
  next.disabled = !nextAllowed;
  next.addEventListener('click', () => {
    if (!nextAllowed) return;
    SurfaceState.tutorialStepIdx = Math.min(last, idx + 1);
    renderTutorial();
  });

  const fill = el('div', 'tut-progress-fill');
  fill.style.width = `${Math.round((doneCount / steps.length) * 100)}%`;

  const card = withChildren(
    el('div', 'tut-card'),
    withChildren(el('div', 'tut-header'), el('span', 'tut-label', tr('tutorialLabel')), close),
    el('div', 'tut-progress-text', tr('tutorialProgress', { done: doneCount, total: steps.length })),
    withChildren(el('div', 'tut-progress'), fill),
    el('div', allDone ? 'tut-title tut-finished' : 'tut-title', allDone ? tr('tutorialDoneTitle') : step.title),
    el('div', 'tut-details', allDone ? tr('tutorialDoneDetails') : step.details),
    withChildren(el('div', 'tut-actions'), prev, next),
  );
  overlay.replaceChildren(card);
  overlay.hidden = false;
  overlay.style.display = 'block';
}
