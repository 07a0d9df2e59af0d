import { beforeEach, describe, expect, it, vi } from 'vitest';
import { badgeColour, badgeGlyph, badgeIO, badgeKey, clearBadgeCache, releaseBadgeUploads, resourceBadgeTexture } from '../../system/badges';

/** A 2D context that records what is painted. */
function recordingContext() {
  const calls: [string, ...unknown[]][] = [];
  const state: Record<string, unknown> = {};
  const ctx = new Proxy(state, {
    get(target, prop: string) {
      if (prop in target) return target[prop];
      return (...args: unknown[]) => {
        calls.push([prop, ...args]);
        if (prop === 'createRadialGradient') return { addColorStop: (...a: unknown[]) => calls.push(['stop', ...a]) };
        return undefined;
      };
    },
    set(target, prop: string, value) {
      target[prop] = value;
      calls.push([`=${prop}`, value]);
      return true;
    },
  });
  return { ctx, calls };
}

describe('badge keys, glyphs and colours', () => {
  it.each([
    ['ore', 0xfcd34d, 'dark', 'ore:fcd34d:dark'],
    ['metal', 0xe2e8f0, 'light', 'metal:e2e8f0:light'],
    ['water', 0x00ff00, 'dark', 'water:ff00:dark'],
    ['grain', 0, 'light', 'grain:0:light'],
  ] as const)('%s in %s (%s) has the key %s', (type, colour, variant, key) => {
    expect(badgeKey(type, colour, variant)).toBe(key);
  });

  it.each([
    ['ore', '\u26CF\uFE0F'],
    ['energy', '\u26A1'],
    ['slag', 'SL'],
    ['metal_ore', 'ME'],
    ['x', 'X'],
  ])('%s shows %s', (type, glyph) => {
    expect(badgeGlyph(type)).toBe(glyph);
  });

  it('types without a colour are drawn from white; inherited names are not table entries', () => {
    expect(badgeColour('metal_ore')).toBe(0xffffff);
    expect(badgeColour('toString')).toBe(0xffffff);
    expect(badgeGlyph('constructor')).toBe('CO');
  });
});

describe('resourceBadgeTexture', () => {
  beforeEach(() => clearBadgeCache());

  it('paints once per key: the same texture again, and two variants are two textures', () => {
    const made = vi.spyOn(badgeIO, 'createCanvas');
    const dark = resourceBadgeTexture('ore', 0xfcd34d, 'dark');
    expect(resourceBadgeTexture('ore', 0xfcd34d, 'dark')).toBe(dark);
    const light = resourceBadgeTexture('ore', 0xfcd34d, 'light');
    expect(light).not.toBe(dark);
    expect(made).toHaveBeenCalledTimes(2);
    made.mockRestore();
  });

  it('letting the uploads go frees each cached badge on the GPU once and keeps it cached, unpainted again', () => {
    const badges = [resourceBadgeTexture('ore', 0xfcd34d, 'dark'), resourceBadgeTexture('water', 0x38bdf8, 'light')];
    const freed = badges.map((t) => vi.spyOn(t, 'dispose'));
    const made = vi.spyOn(badgeIO, 'createCanvas');
    releaseBadgeUploads();
    expect(freed.map((s) => s.mock.calls.length)).toEqual([1, 1]);
    expect(resourceBadgeTexture('ore', 0xfcd34d, 'dark')).toBe(badges[0]);
    expect(made).not.toHaveBeenCalled();
    vi.restoreAllMocks();
  });

  it('a two-letter badge is written in the centre disc\'s dark fill, with the variant\'s shadow, which is reset', () => {
    const { ctx, calls } = recordingContext();
    vi.spyOn(badgeIO, 'createCanvas').mockReturnValue({ width: 128, height: 128, getContext: () => ctx } as unknown as HTMLCanvasElement);
    resourceBadgeTexture('metal_ore', 0xffffff, 'light');
    const text = calls.findIndex((c) => c[0] === 'fillText');
    expect(calls[text]).toEqual(['fillText', 'ME', 64, 66]);
    const before = calls.slice(0, text);
    const lastFill = before.filter((c) => c[0] === '=fillStyle').pop();
    expect(lastFill?.[1]).toBe('rgba(8,12,24,0.64)');
    expect(before.filter((c) => c[0] === '=shadowBlur').pop()?.[1]).toBe(10);
    expect(calls.slice(text).some((c) => c[0] === '=shadowBlur' && c[1] === 0)).toBe(true);
    // the light variant's radial fill stops
    expect(calls.filter((c) => c[0] === 'stop').map((c) => c[1])).toEqual([0, 0.28, 0.52, 1]);
    vi.restoreAllMocks();
  });
});
