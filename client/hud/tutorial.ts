// The tutorial card: four first steps on a planet's surface, whose progress is read from the live
// surface state at every render. It opens by itself the first time the player is on a surface
// after the HUD is built, unless it was finished or closed on this machine before (kept in local
// storage); the top bar's "?" button opens and closes it at any time.
import { tr } from '../core/locale';
import { SurfaceState } from '../surface/state';
import { button, el } from '../core/dom';
import { withChildren } from './dom';
import { HudState } from './state';

export const TUTORIAL_OVERLAY_ID = 'tutorial-overlay';

/** Local storage: whether a mining building's interior was opened, and whether the card was closed or completed. */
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

export const tutorialSteps: readonly TutorialStep[] = [
  {
    get title() { return tr('tutorial.step1.title'); },
    // the sentence names the planet panel's button as it is labelled
    get details() { return tr('tutorial.step1.details', { button: tr('hud.enterSurface') }); },
    done: (s) => s.buildMode && s.activePlanetId !== null && s.activePlanetId !== undefined,
  },
  {
    get title() { return tr('tutorial.step2.title'); },
    get details() { return tr('tutorial.step2.details'); },
    done: (s) => hasFacility(s, 'mining_building'),
  },
  {
    get title() { return tr('tutorial.step3.title'); },
    get details() { return tr('tutorial.step3.details'); },
    done: (s) => hasFacility(s, 'warehouse'),
  },
  {
    get title() { return tr('tutorial.step4.title'); },
    get details() { return tr('tutorial.step4.details'); },
    done: () => readProgress().interiorVisited,
  },
];

const onSurface = (): boolean => tutorialSteps[0].done(SurfaceState);

/** Opens the card when it is closed, closes it when open (the top bar's "?" button). */
export function toggleTutorial(): void {
  HudState.tutorialPrompted = true;
  HudState.tutorialOpen = !HudState.tutorialOpen;
  if (!HudState.tutorialOpen) writeProgress({ finished: true });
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
    HudState.tutorialOpen = !readProgress().finished;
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
  // the completion view is shown now; the next session does not open the card by itself
  if (allDone) writeProgress({ finished: true });

  const close = button('tut-close', '✕', { id: 'btn-tutorial-close' });
  close.addEventListener('click', () => {
    HudState.tutorialOpen = false;
    writeProgress({ finished: true });
    renderTutorial();
  });
  close.title = tr('tutorial.close');
  const prev = button('tut-btn', tr('tutorial.prev'), { id: 'btn-tutorial-prev' });
  prev.disabled = idx === 0;
  prev.addEventListener('click', () => {
    HudState.tutorialStepIdx = Math.max(0, idx - 1);
    renderTutorial();
  });
  const next = button(nextAllowed ? 'tut-btn tut-next-ready' : 'tut-btn', tr('tutorial.next'), { id: 'btn-tutorial-next' });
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
    withChildren(el('div', 'tut-header'), el('span', 'tut-label', undefined, [tr('hud.tutorial')]), close),
    el('div', 'tut-progress-text', undefined, [tr('tutorial.progress', { done: doneCount, total: tutorialSteps.length })]),
    withChildren(el('div', 'tut-progress'), fill),
    el('div', allDone ? 'tut-title tut-finished' : 'tut-title', undefined, [allDone ? tr('tutorial.finished') : step.title]),
    el('div', 'tut-details', undefined, [allDone ? tr('tutorial.finishedDetails') : step.details]),
    withChildren(el('div', 'tut-actions'), prev, next),
  );
  overlay.replaceChildren(card);
  overlay.hidden = false;
  overlay.style.display = 'block';
}
