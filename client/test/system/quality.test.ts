import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  PAUSE_GAP_MS,
  QUALITY_STORAGE_KEY,
  WINDOW_FRAMES,
  createQualityRule,
  isSoftwareRendererName,
  qualityScale,
  readQualitySetting,
  recordFrameGap,
  setQualityRuleSetting,
  planetPictureScale,
  wantsEdgeSmoothing,
  type QualityRule,
} from '../../system/quality';
import { RenderContext } from '../../system/context';
import { qualityReport, reloadQualitySetting, setQualitySetting, stepDrawingQuality } from '../../system/resolution';

/** Feeds gaps (each [milliseconds, how many]) and returns the scale after every change. */
function feed(rule: QualityRule, segments: [number, number][]): number[] {
  const changes: number[] = [];
  for (const [gap, count] of segments) {
    for (let i = 0; i < count; i++) if (recordFrameGap(rule, gap)) changes.push(qualityScale(rule));
  }
  return changes;
}

/**
 * Runs a renderer whose frame costs `fixed` ms plus `full` ms for the whole picture (shrinking with
 * the pixel count), never faster than the screen's 60 Hz; returns the scale after every change.
 */
function simulate(rule: QualityRule, fixed: number, full: number, frames: number): number[] {
  const changes: number[] = [];
  for (let i = 0; i < frames; i++) {
    const s = qualityScale(rule);
    const gap = Math.max(1000 / 60, fixed + full * s * s);
    if (recordFrameGap(rule, gap)) changes.push(qualityScale(rule));
  }
  return changes;
}

const windows = (n: number, settle = 3) => n * WINDOW_FRAMES + settle;

describe('automatic quality', () => {
  it.each<[string, [number, number][], number[]]>([
    ['steady 60 Hz frames keep full resolution', [[16.7, windows(20)]], []],
    ['a very slow view drops to the floor in one change', [[128, windows(1)]], [0.5]],
    ['a slightly slow view drops only as far as needed', [[45, windows(1)]], [0.7]],
    ['a view just under 30 frames a second drops one step', [[37, windows(1)]], [0.85]],
    ['frames between the fast and slow limits change nothing', [[30, windows(20)]], []],
    ['a few long frames in a window do not outvote the median', [[16.7, 3], [16.7, 14], [300, 10]], []],
    ['an unfinished window decides nothing', [[128, windows(1) - 1]], []],
    ['a pause restarts the window', [[128, 20], [PAUSE_GAP_MS + 1, 1], [128, 20]], []],
    ['a bad gap (negative, not a number) restarts the window too', [[128, 20], [Number.NaN, 1], [128, 20], [-5, 1], [128, 20]], []],
    ['below the floor nothing is left to lower', [[200, windows(1)], [150, windows(10)]], [0.5]],
    ['a view at under one frame a second is still lowered', [[1600, windows(1)]], [0.5]],
    // frames bound by the page's own work: fewer pixels gain nothing, so the step is taken back
    ['a step down that leaves the frames as slow is taken back', [[45, windows(1)], [45, windows(1)]], [0.7, 1]],
    ['a step down that gains under a tenth is taken back too', [[128, windows(1)], [120, windows(1)]], [0.5, 1]],
    ['a step down that gains a tenth or more stays', [[128, windows(1)], [115, windows(10)]], [0.5]],
    // slow, then fast: one step up at a time, each after two fast windows
    ['fast frames climb back one step at a time', [[128, windows(1)], [16.7, windows(8, 12)], [16.7, windows(10)]], [0.5, 0.6, 0.7, 0.85, 1]],
  ])('%s', (_name, segments, expected) => {
    expect(feed(createQualityRule('auto'), segments)).toEqual(expected);
  });

  it.each<[string, number, number, number]>([
    // fixed cost, cost of the full picture, the scale it settles at
    ['software drawing at 8 frames a second', 4, 124, 0.5],
    ['a view at 25 frames a second', 4, 36, 0.7],
    ['a view that is heavy only in its pixels', 2, 60, 0.6],
    ['a fast machine', 2, 8, 1],
  ])('%s settles and stays there without pumping', (_name, fixed, full, settled) => {
    const rule = createQualityRule('auto');
    const first = simulate(rule, fixed, full, windows(12));
    expect(qualityScale(rule)).toBe(settled);
    expect(first.length).toBeLessThanOrEqual(2);
    // a long while later: not one change more
    expect(simulate(rule, fixed, full, 5000)).toEqual([]);
  });

  it.each<[string, number, number, number]>([
    // fixed cost, cost of the full picture, the scale it keeps
    ["frames bound by the page's work (40 ms whatever the pixels)", 40, 0, 1],
    ["frames bound mostly by the page's work", 38, 4, 1],
  ])('%s keep full resolution, trying a step down again after 4 slow windows, then 8, 16 and at most 32', (_name, fixed, full, kept) => {
    const rule = createQualityRule('auto');
    // a step down, its window, and the step taken back
    const oneTry = () => simulate(rule, fixed, full, windows(2, 6));
    expect(oneTry().length).toBe(2);
    expect(qualityScale(rule)).toBe(kept);
    for (const wait of [4, 8, 16, 32, 32]) {
      expect(simulate(rule, fixed, full, wait * WINDOW_FRAMES)).toEqual([]);
      expect(oneTry().length).toBe(2);
      expect(qualityScale(rule)).toBe(kept);
    }
  });

  it('a step down that helps starts the waits over', () => {
    const rule = createQualityRule('auto');
    // taken back once (the frames stayed as slow): 4 windows to wait
    expect(feed(rule, [[45, windows(1)], [45, windows(1)]])).toEqual([0.7, 1]);
    expect(feed(rule, [[45, 4 * WINDOW_FRAMES + 3]])).toEqual([]);
    // the next try helps and stays
    expect(feed(rule, [[45, WINDOW_FRAMES], [30, windows(1)]])).toEqual([0.7]);
    // a later one that does not help waits 4 windows again, not 8
    expect(feed(rule, [[45, WINDOW_FRAMES], [45, windows(1)]])).toEqual([0.5, 0.7]);
    expect(feed(rule, [[45, 4 * WINDOW_FRAMES + 3]])).toEqual([]);
    expect(feed(rule, [[45, WINDOW_FRAMES]])).toEqual([0.5]);
  });

  it('makes a step up that had to be undone wait twice as long before the next try', () => {
    const rule = createQualityRule('auto');
    expect(feed(rule, [[128, windows(1)]])).toEqual([0.5]);
    // two fast windows: up; the next window is slow: back down
    expect(feed(rule, [[16.7, windows(2)], [40, windows(1)]])).toEqual([0.6, 0.5]);
    // two fast windows are not enough any more, four are
    expect(feed(rule, [[16.7, windows(2)]])).toEqual([]);
    expect(feed(rule, [[16.7, windows(2, 0)]])).toEqual([0.6]);
  });
});

describe('pinned quality', () => {
  it.each<['high' | 'medium' | 'low', number]>([
    ['high', 1],
    ['medium', 0.7],
    ['low', 0.5],
  ])('%s draws at %s whatever the frame times', (setting, scale) => {
    const rule = createQualityRule(setting);
    expect(qualityScale(rule)).toBe(scale);
    expect(feed(rule, [[200, windows(5)], [5, windows(5)]])).toEqual([]);
    expect(qualityScale(rule)).toBe(scale);
  });

  it('hands back to the automatic rule from full resolution with a fresh window', () => {
    const rule = createQualityRule('auto');
    feed(rule, [[128, 20]]);
    setQualityRuleSetting(rule, 'low');
    setQualityRuleSetting(rule, 'auto');
    expect(qualityScale(rule)).toBe(1);
    // the 20 slow gaps counted before do not complete a window now
    expect(feed(rule, [[128, 10]])).toEqual([]);
  });
});

describe('the page\'s quality setting', () => {
  const setPixelRatio = vi.fn();
  let ratio = 2;

  beforeEach(() => {
    localStorage.clear();
    ratio = 2;
    setPixelRatio.mockReset().mockImplementation((r: number) => void (ratio = r));
    vi.stubGlobal('devicePixelRatio', 2);
    RenderContext.renderer = { getPixelRatio: () => ratio, setPixelRatio } as unknown as typeof RenderContext.renderer;
    reloadQualitySetting();
  });
  afterEach(() => {
    RenderContext.renderer = null;
    vi.unstubAllGlobals();
    localStorage.clear();
  });

  it.each<[string | null, string]>([
    [null, 'auto'],
    ['low', 'low'],
    ['medium', 'medium'],
    ['ultra', 'auto'],
    ['', 'auto'],
  ])('stored %j reads as %s', (stored, setting) => {
    if (stored !== null) localStorage.setItem(QUALITY_STORAGE_KEY, stored);
    expect(readQualitySetting()).toBe(setting);
  });

  it('reads as automatic when the storage refuses to be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(readQualitySetting()).toBe('auto');
    vi.restoreAllMocks();
  });

  it('stores a pinned choice and resizes the drawing buffer at once, within the screen\'s pixel ratio', () => {
    setQualitySetting('low');
    expect(localStorage.getItem(QUALITY_STORAGE_KEY)).toBe('low');
    expect(setPixelRatio).toHaveBeenLastCalledWith(1);
    reloadQualitySetting();
    expect(qualityReport()).toEqual({ setting: 'low', scale: 0.5, pixelRatio: 1 });
  });

  it('keeps a choice for the page when the storage refuses writes', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    expect(() => setQualitySetting('medium')).not.toThrow();
    expect(qualityReport().setting).toBe('medium');
    vi.restoreAllMocks();
  });

  it('resizes the drawing buffer only when the automatic rule changes its step', () => {
    for (let i = 0; i < windows(1) - 1; i++) stepDrawingQuality(128);
    expect(setPixelRatio).not.toHaveBeenCalled();
    stepDrawingQuality(128);
    expect(setPixelRatio).toHaveBeenCalledTimes(1);
    expect(setPixelRatio).toHaveBeenLastCalledWith(1);
  });
});

describe('edge smoothing', () => {
  it.each([
    ['llvmpipe (LLVM 15.0.6, 256 bits)', true],
    ['ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)', true],
    ['Google SwiftShader', true],
    ['ANGLE (Microsoft, Microsoft Basic Render Driver Direct3D11 vs_5_0 ps_5_0, D3D11)', true],
    ['softpipe', true],
    ['ANGLE (Intel, Intel(R) UHD Graphics 620 Direct3D11 vs_5_0 ps_5_0, D3D11)', false],
    ['Mesa Intel(R) Xe Graphics (TGL GT2)', false],
    ['AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.7, DRM 3.49, 6.1.0)', false],
    ['', false],
  ])('renderer %j is software: %s', (name, software) => {
    expect(isSoftwareRendererName(name)).toBe(software);
  });

  it('is left out, with the full-size planet pictures, only on a software renderer, and kept there when High is pinned', () => {
    for (const setting of ['auto', 'high', 'medium', 'low'] as const) {
      expect(wantsEdgeSmoothing(setting, false)).toBe(true);
      expect(wantsEdgeSmoothing(setting, true)).toBe(setting === 'high');
      expect(planetPictureScale(setting, false)).toBe(1);
      expect(planetPictureScale(setting, true)).toBe(setting === 'high' ? 1 : 0.5);
    }
  });
});
