import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initLocale, LOCALE_STORAGE_KEY } from '../../core/locale';
import { RenderContext } from '../../system/context';
import { QUALITY_STORAGE_KEY } from '../../system/quality';
import { qualityReport, reloadQualitySetting } from '../../system/resolution';
import { QUALITY_SELECT_ID } from '../../hud/quality';
import { freshHud } from './fixtures';

const select = () => document.getElementById(QUALITY_SELECT_ID) as HTMLSelectElement;
const labels = () => [...select().options].map((o) => `${o.value}:${o.textContent}`);

describe('quality selector in the top bar', () => {
  let ratio = 1;
  beforeEach(() => {
    localStorage.clear();
    ratio = 1;
    RenderContext.renderer = {
      getPixelRatio: () => ratio,
      setPixelRatio: (r: number) => void (ratio = r),
    } as unknown as typeof RenderContext.renderer;
  });
  afterEach(() => {
    RenderContext.renderer = null;
    localStorage.clear();
    initLocale();
    vi.restoreAllMocks();
  });

  it.each([
    ['fr', 'Qualité', ['auto:Auto', 'high:Haute', 'medium:Moyenne', 'low:Basse']],
    ['en', 'Quality', ['auto:Auto', 'high:High', 'medium:Medium', 'low:Low']],
  ])('speaks the player\'s language (%s)', (locale, title, options) => {
    localStorage.setItem(LOCALE_STORAGE_KEY, locale);
    initLocale();
    freshHud();
    expect(document.querySelector('.hud-topbar .hud-quality-label')!.textContent).toBe(title);
    expect(labels()).toEqual(options);
  });

  it('shows the stored choice and applies a new one to the drawing buffer and the store', () => {
    localStorage.setItem(QUALITY_STORAGE_KEY, 'medium');
    reloadQualitySetting();
    freshHud();
    expect(select().value).toBe('medium');
    select().value = 'low';
    select().dispatchEvent(new Event('change'));
    expect(localStorage.getItem(QUALITY_STORAGE_KEY)).toBe('low');
    expect(qualityReport().setting).toBe('low');
    expect(ratio).toBe(0.5);
  });
});
