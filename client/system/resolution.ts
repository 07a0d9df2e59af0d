// The page's one quality rule, applied to the renderer: the drawing buffer has the canvas's
// displayed size times the screen's pixel ratio (at most 2) times the rule's scale. The canvas's
// displayed size never changes here, only how many pixels are drawn into it.
import type { WebGLRenderer } from 'three';
import { registerDebug } from '../core/debug';
import { RenderContext } from './context';
import {
  createQualityRule,
  qualityScale,
  readQualitySetting,
  recordFrameGap,
  setQualityRuleSetting,
  storeQualitySetting,
  type QualitySetting,
} from './quality';

let rule = createQualityRule(readQualitySetting());

/** The pixel ratio the renderer draws at now. */
export function drawingPixelRatio(): number {
  const screen = typeof window !== 'undefined' && window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
  return Math.min(screen, 2) * qualityScale(rule);
}

/** Gives the renderer the current pixel ratio; a ratio it already has costs nothing. */
export function applyDrawingPixelRatio(renderer: WebGLRenderer | null = RenderContext.renderer): void {
  if (!renderer) return;
  const ratio = drawingPixelRatio();
  if (renderer.getPixelRatio() !== ratio) renderer.setPixelRatio(ratio);
}

/** Counts one frame gap of the running loop and resizes the drawing buffer when the rule says so. */
export function stepDrawingQuality(gapMs: number): void {
  if (recordFrameGap(rule, gapMs)) applyDrawingPixelRatio();
}

export function qualitySetting(): QualitySetting {
  return rule.setting;
}

/** The player's choice: kept in local storage and applied at once. */
export function setQualitySetting(setting: QualitySetting): void {
  setQualityRuleSetting(rule, setting);
  storeQualitySetting(setting);
  applyDrawingPixelRatio();
}

/** What the rule holds now (for the benchmark and the browser tests). */
export function qualityReport(): { setting: QualitySetting; scale: number; pixelRatio: number } {
  return { setting: rule.setting, scale: qualityScale(rule), pixelRatio: drawingPixelRatio() };
}

/** Starts over from the stored choice (for the unit tests, which share one page). */
export function reloadQualitySetting(): void {
  rule = createQualityRule(readQualitySetting());
}

registerDebug('quality', { qualityReport, setQualitySetting });
