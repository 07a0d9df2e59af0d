import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { showNotice } from '../../hud/notice';
import { destroyHud } from '../../hud/hud';
import { freshHud } from './fixtures';

const notices = () => document.querySelectorAll('#game-notice');

beforeEach(() => {
  vi.useFakeTimers();
  freshHud();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('notice', () => {
  it('quick successive notices share one element that goes 3000 ms after the last', () => {
    showNotice('Premier');
    vi.advanceTimersByTime(1000);
    showNotice('Deuxième');
    vi.advanceTimersByTime(1000);
    showNotice('Troisième');
    expect(notices()).toHaveLength(1);
    expect(notices()[0].textContent).toBe('Troisième');
    vi.advanceTimersByTime(2999);
    expect(notices()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(notices()).toHaveLength(0);
  });

  it('the kind selects the class; the text goes in as text', () => {
    showNotice('<img src=x onerror=alert(1)>', true);
    const el = notices()[0];
    expect(el.className).toBe('game-notice game-notice-error');
    expect(el.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(el.querySelector('img')).toBeNull();
    showNotice('ok');
    expect(notices()[0].className).toBe('game-notice game-notice-info');
    expect(notices()[0]).toBe(el);
  });

  it('after the line is gone the next notice makes a new element with its own timer', () => {
    showNotice('a');
    const first = notices()[0];
    vi.advanceTimersByTime(3000);
    showNotice('b');
    expect(notices()[0]).not.toBe(first);
    vi.advanceTimersByTime(3000);
    expect(notices()).toHaveLength(0);
  });

  it('is removed with the HUD and its timer ended', () => {
    showNotice('a');
    destroyHud();
    expect(notices()).toHaveLength(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});
