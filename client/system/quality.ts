// Drawing resolution of the 3D canvas. The view times its own frames and draws fewer pixels when
// they come too slowly, more again once they come fast enough; the canvas keeps its displayed
// size, so the picture is only scaled up, and the HUD (page text over the canvas) stays sharp.
// The player may pin one quality instead of the automatic choice; the choice is kept in local
// storage. Nothing here allocates once the rule exists.

export type QualitySetting = 'auto' | 'high' | 'medium' | 'low';

export const QUALITY_SETTINGS: readonly QualitySetting[] = ['auto', 'high', 'medium', 'low'];

export const QUALITY_STORAGE_KEY = 'vx_quality';

/** Scales of the drawing resolution (of each side), sharpest first; the last is the floor. */
export const QUALITY_STEPS: readonly number[] = [1, 0.85, 0.7, 0.6, 0.5];

/** The step each pinned quality draws at. */
const PINNED_STEP: Readonly<Record<Exclude<QualitySetting, 'auto'>, number>> = { high: 0, medium: 2, low: 4 };

/** Frame gaps per measuring window; the rule looks at each window's median. */
export const WINDOW_FRAMES = 24;
/** A window whose median gap is longer than this (under about 28 frames a second) is slow. */
export const SLOW_GAP_MS = 36;
/** A slow window steps down to the sharpest step whose expected gap is at most this. */
const DOWN_TARGET_MS = 28;
/** A window is fast when its median gap is under this (above 45 frames a second)... */
export const FAST_GAP_MS = 22;
/**
 * ...and a step up is taken only when the gap it would give, counted as if the whole frame's cost
 * grew with the pixel count (more than it does), stays under this: well below the slow limit, so
 * a step up is not undone by the next window.
 */
const UP_CEILING_MS = 30;
/** Fast windows in a row before a step up; doubled (up to the maximum) each time a step up was undone. */
const UP_WINDOWS = 2;
const MAX_UP_WINDOWS = 32;
/**
 * A step down must make the frames at least this much shorter (the median gap of the window after
 * it against the one before): fewer pixels help only when drawing the pixels bounds the frame.
 * When the page's own work (the script, the submission of the draw calls) bounds it, a smaller
 * buffer only blurs the picture; the step is taken back.
 */
const DOWN_WORTH = 0.9;
/**
 * After a step down was taken back, slow windows that pass before the next try: 4 at first (one
 * noisy window on a busy machine must not pin the sharper picture for long), doubled each time a
 * try is taken back again, up to 32; a step down that helps starts the count over.
 */
export const DOWN_RETRY_WINDOWS = 4;
const MAX_DOWN_RETRY_WINDOWS = 32;
/** Gaps after a change that are not counted: the new drawing buffer is made in the first of them. */
const SETTLE_FRAMES = 3;
/**
 * A longer gap is a pause (a hidden window stops the frames altogether), not a frame: the window
 * restarts. It is long, so that a view drawing under one frame a second still counts as slow;
 * a single long frame (a scene being built) is outvoted by the window's median anyway.
 */
export const PAUSE_GAP_MS = 4000;

export interface QualityRule {
  setting: QualitySetting;
  /** Index into QUALITY_STEPS. */
  step: number;
  gaps: Float64Array;
  filled: number;
  settle: number;
  fastWindows: number;
  upWindows: number;
  /** True while the first window after a step up is measured. */
  justStepped: boolean;
  /** The step and median gap before a step down, while the first window after it is measured (step -1 otherwise). */
  downFrom: { step: number; median: number };
  /** Slow windows still to pass before the rule tries a step down again. */
  downWait: number;
  /** What the next take-back makes it wait. */
  downRetryWindows: number;
}

export function createQualityRule(setting: QualitySetting = 'auto'): QualityRule {
  const rule: QualityRule = {
    setting,
    step: 0,
    gaps: new Float64Array(WINDOW_FRAMES),
    filled: 0,
    settle: 0,
    fastWindows: 0,
    upWindows: UP_WINDOWS,
    justStepped: false,
    downFrom: { step: -1, median: 0 },
    downWait: 0,
    downRetryWindows: DOWN_RETRY_WINDOWS,
  };
  setQualityRuleSetting(rule, setting);
  return rule;
}

function restartWindow(rule: QualityRule): void {
  rule.filled = 0;
  rule.settle = SETTLE_FRAMES;
}

/** Pins the rule to a quality, or hands it back to the automatic choice (from the sharpest step). */
export function setQualityRuleSetting(rule: QualityRule, setting: QualitySetting): void {
  rule.setting = setting;
  rule.step = setting === 'auto' ? 0 : PINNED_STEP[setting];
  rule.fastWindows = 0;
  rule.upWindows = UP_WINDOWS;
  rule.justStepped = false;
  rule.downFrom.step = -1;
  rule.downWait = 0;
  rule.downRetryWindows = DOWN_RETRY_WINDOWS;
  restartWindow(rule);
}

/** The scale of each side of the drawing buffer the rule asks for now. */
export function qualityScale(rule: QualityRule): number {
  return QUALITY_STEPS[rule.step];
}

function expectedGap(gap: number, from: number, to: number): number {
  const ratio = QUALITY_STEPS[to] / QUALITY_STEPS[from];
  return gap * ratio * ratio;
}

function judgeWindow(rule: QualityRule): boolean {
  // The window is started again right after, so it may be sorted in place.
  const gaps = rule.gaps.sort();
  const median = (gaps[(WINDOW_FRAMES - 1) >> 1] + gaps[WINDOW_FRAMES >> 1]) / 2;
  const wasJustStepped = rule.justStepped;
  rule.justStepped = false;
  rule.filled = 0;
  const last = QUALITY_STEPS.length - 1;

  const before = rule.downFrom;
  if (before.step >= 0) {
    const from = before.step;
    before.step = -1;
    if (median > DOWN_WORTH * before.median) {
      // the smaller buffer did not make the frames shorter: back to the sharper picture
      rule.step = from;
      rule.downWait = rule.downRetryWindows;
      rule.downRetryWindows = Math.min(MAX_DOWN_RETRY_WINDOWS, rule.downRetryWindows * 2);
      rule.fastWindows = 0;
      restartWindow(rule);
      return true;
    }
    rule.downRetryWindows = DOWN_RETRY_WINDOWS;
  }

  if (median > SLOW_GAP_MS) {
    rule.fastWindows = 0;
    if (rule.step === last) return false;
    if (rule.downWait > 0) {
      rule.downWait--;
      return false;
    }
    // a step up that is undone at once makes the next one wait longer
    if (wasJustStepped) rule.upWindows = Math.min(MAX_UP_WINDOWS, rule.upWindows * 2);
    let to = rule.step + 1;
    while (to < last && expectedGap(median, rule.step, to) > DOWN_TARGET_MS) to++;
    before.step = rule.step;
    before.median = median;
    rule.step = to;
    restartWindow(rule);
    return true;
  }
  if (median < FAST_GAP_MS && rule.step > 0 && expectedGap(median, rule.step, rule.step - 1) < UP_CEILING_MS) {
    rule.fastWindows++;
    if (rule.fastWindows < rule.upWindows) return false;
    rule.fastWindows = 0;
    rule.step--;
    rule.justStepped = true;
    restartWindow(rule);
    return true;
  }
  rule.fastWindows = 0;
  return false;
}

/**
 * Counts one frame gap (milliseconds since the previous frame). Returns true when the step
 * changed, so that the drawing buffer is resized; a pinned quality never changes here.
 */
export function recordFrameGap(rule: QualityRule, gapMs: number): boolean {
  if (rule.setting !== 'auto') return false;
  if (!(gapMs >= 0) || gapMs > PAUSE_GAP_MS) {
    restartWindow(rule);
    return false;
  }
  if (rule.settle > 0) {
    rule.settle--;
    return false;
  }
  rule.gaps[rule.filled++] = gapMs;
  if (rule.filled < WINDOW_FRAMES) return false;
  return judgeWindow(rule);
}

/**
 * Edge smoothing (multisampling) is chosen once, when the page's renderer is made. A graphics card
 * smooths edges almost for free; a software renderer pays for every sample, and in the
 * software-drawn star system smoothing took a third of each frame. There it is left out unless
 * the player pinned the High quality.
 */
export function wantsEdgeSmoothing(setting: QualitySetting, softwareRenderer: boolean): boolean {
  return !softwareRenderer || setting === 'high';
}

/**
 * The planet pictures' size against their files (1536 × 768), chosen with the edge smoothing and by
 * the same rule. On a software renderer each full picture held about 9 MB of the page's memory
 * (about 100 MB for the star system's eleven); at half size they hold a quarter of that, and the
 * drawing buffer of a software-drawn view (640 × 400 at its usual step) shows no more detail than
 * a half-size picture has.
 */
export function planetPictureScale(setting: QualitySetting, softwareRenderer: boolean): 1 | 0.5 {
  return wantsEdgeSmoothing(setting, softwareRenderer) ? 1 : 0.5;
}

/** WebGL renderer names of software drawing: Mesa's llvmpipe and softpipe, SwiftShader, Windows' WARP. */
const SOFTWARE_RENDERER = /llvmpipe|softpipe|swiftshader|basic render driver|software (rasterizer|renderer)/i;

export function isSoftwareRendererName(name: string): boolean {
  return SOFTWARE_RENDERER.test(name);
}

function isSetting(value: unknown): value is QualitySetting {
  return typeof value === 'string' && (QUALITY_SETTINGS as readonly string[]).includes(value);
}

/** The stored choice; anything else (nothing stored, an unknown word, no storage) is automatic. */
export function readQualitySetting(): QualitySetting {
  try {
    const stored = localStorage.getItem(QUALITY_STORAGE_KEY);
    return isSetting(stored) ? stored : 'auto';
  } catch {
    return 'auto';
  }
}

export function storeQualitySetting(setting: QualitySetting): void {
  try {
    localStorage.setItem(QUALITY_STORAGE_KEY, setting);
  } catch {
    // a store that refuses writes keeps the choice for this page only
  }
}

export { isSetting as isQualitySetting };
