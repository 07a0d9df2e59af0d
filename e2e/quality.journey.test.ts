// The quality selector in both engines (see journey.ts): it is shown in the top bar, a pinned
// quality changes how many pixels the 3D canvas draws (not its displayed size, nor the HUD's),
// and the choice outlives a reload of the page.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from 'vitest';
import { debug, engineName, registerAndFound, screenshotDir, useJourney, value, waitFor, waitForDebug, withTab, type Tab } from './journey';
import { SYSTEM_READY } from './harness';
import { pollUntil } from './tab';

const env = useJourney();

interface Drawing {
  buffer: number;
  shown: number;
  ratio: number;
  topBar: number;
}

/** The canvas's drawing-buffer width, its displayed width, the screen's pixel ratio, the top bar's width. */
function drawing(tab: Tab): Promise<Drawing> {
  return tab.evaluate(() => {
    const canvas = document.getElementById('solar-canvas') as HTMLCanvasElement;
    return {
      buffer: canvas.width,
      shown: canvas.clientWidth,
      ratio: Math.min(window.devicePixelRatio || 1, 2),
      topBar: (document.querySelector('.hud-topbar') as HTMLElement).getBoundingClientRect().width,
    };
  });
}

/** Waits for the drawing buffer to be `scale` of the displayed size (one pixel of rounding allowed). */
async function drawnAt(tab: Tab, scale: number): Promise<Drawing> {
  let last: Drawing | null = null;
  await pollUntil(
    async () => {
      last = await drawing(tab);
      return Math.abs(last.buffer - last.shown * last.ratio * scale) <= 1;
    },
    `the canvas drawn at ${scale} of its size`,
  ).catch((err: Error) => {
    throw new Error(`${err.message} (last: ${JSON.stringify(last)})`);
  });
  return last!;
}

test('the quality selector is shown, pins the drawing resolution and is kept across a reload', () =>
  withTab(env, async (tab) => {
    await registerAndFound(tab, env);
    await waitForDebug(tab, SYSTEM_READY, 120_000);
    await waitFor(tab, '#hud-quality');
    expect(await value(tab, '#hud-quality')).toBe('auto');

    await tab.select('#hud-quality', 'high');
    const full = await drawnAt(tab, 1);
    await tab.select('#hud-quality', 'low');
    const low = await drawnAt(tab, 0.5);
    // the canvas keeps its place and the HUD its layout: only fewer pixels are drawn
    expect(low.shown).toBe(full.shown);
    expect(low.topBar).toBe(full.topBar);
    writeFileSync(join(screenshotDir(), `quality-low-${engineName()}.png`), await tab.screenshot());

    await tab.reload();
    await waitForDebug(tab, SYSTEM_READY, 120_000);
    expect(await value(tab, '#hud-quality')).toBe('low');
    await drawnAt(tab, 0.5);
    expect(await debug(tab, 'vx.quality.qualityReport().setting')).toBe('low');

    await tab.select('#hud-quality', 'medium');
    await drawnAt(tab, 0.7);
  }),
// two scene builds on a software renderer
180_000);
