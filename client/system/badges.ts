// Resource badges: the round glowing sprite texture that marks a resource deposit on a planet's
// surface. Two variants keep a badge readable: a light one with a strong dark outline for bright
// planets, and a dark one for dark planets. Textures are painted once per type, colour and
// variant and kept for the whole run (the view's teardown does not clear them).
import { CanvasTexture, type Texture } from 'three';

export type BadgeVariant = 'light' | 'dark';

/** Base colour per resource type; a type without an entry is drawn from white. */
export const resourceBadgeColours: Readonly<Record<string, number>> = {
  ore: 0xfcd34d,
  metal: 0xe2e8f0,
};

/** Glyph painted in the badge; any other type shows the first two letters of its name. */
export const resourceBadgeGlyphs: Readonly<Record<string, string>> = {
  grain: '\u{1F33E}',
  water: '\u{1F4A7}',
  ore: '\u26CF\uFE0F',
  metal: '\u2699\uFE0F',
  energy: '\u26A1',
  fuel: '\u{1F6E2}',
  food: '\u{1F33F}',
  components: '\u{1F529}',
};

export const BADGE_SIZE = 128;
export const BADGE_FONT = '41px "Segoe UI Emoji","Noto Color Emoji","Apple Color Emoji","Segoe UI Symbol",sans-serif';

interface VariantLook {
  fill: readonly [number, number][];
  outer: { rgb: string; alpha: number; width: number };
  inner: { rgb: string; alpha: number; width: number };
  discAlpha: number;
  shadow: { rgb: string; alpha: number; blur: number };
}

const LOOKS: Readonly<Record<BadgeVariant, VariantLook>> = {
  light: {
    fill: [
      [0, 0.86],
      [0.28, 0.62],
      [0.52, 0.28],
      [1, 0],
    ],
    outer: { rgb: '8,12,24', alpha: 0.88, width: 8 },
    inner: { rgb: '245,248,255', alpha: 0.72, width: 3 },
    discAlpha: 0.64,
    shadow: { rgb: '10,16,28', alpha: 0.95, blur: 10 },
  },
  dark: {
    fill: [
      [0, 0.95],
      [0.3, 0.75],
      [0.55, 0.3],
      [1, 0],
    ],
    outer: { rgb: '10,16,28', alpha: 0.65, width: 6 },
    inner: { rgb: '220,230,255', alpha: 0.46, width: 2 },
    discAlpha: 0.42,
    shadow: { rgb: '0,0,0', alpha: 0.45, blur: 5 },
  },
};

function own<T>(table: Readonly<Record<string, T>>, key: string): T | undefined {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

/** The base colour of a resource's badges (#ffffff for a type without one). */
export function badgeColour(type: string): number {
  return own(resourceBadgeColours, type) ?? 0xffffff;
}

/** The glyph of a type, or the first two characters of its name in upper case. */
export function badgeGlyph(type: string): string {
  return own(resourceBadgeGlyphs, type) ?? String(type).slice(0, 2).toUpperCase();
}

/** Cache key: type, colour in lower-case hexadecimal without leading zeros, and variant. */
export function badgeKey(type: string, colour: number, variant: BadgeVariant): string {
  return `${type}:${(colour >>> 0).toString(16)}:${variant}`;
}

const badgeCache = new Map<string, Texture>();

/** The ways out to the page (tests give their own canvas). */
export const badgeIO = {
  createCanvas(): HTMLCanvasElement {
    const canvas = document.createElement('canvas');
    canvas.width = BADGE_SIZE;
    canvas.height = BADGE_SIZE;
    return canvas;
  },
};

function paintBadge(ctx: CanvasRenderingContext2D, type: string, colour: number, variant: BadgeVariant): void {
  const look = LOOKS[variant];
  const r = (colour >> 16) & 255;
  const g = (colour >> 8) & 255;
  const b = colour & 255;
  const c = BADGE_SIZE / 2;
  ctx.clearRect(0, 0, BADGE_SIZE, BADGE_SIZE);
  const gradient = ctx.createRadialGradient(c, c, 0, c, c, c);
  for (const [stop, alpha] of look.fill) gradient.addColorStop(stop, `rgba(${r},${g},${b},${alpha})`);
  ctx.fillStyle = gradient;
  ctx.fillRect(0, 0, BADGE_SIZE, BADGE_SIZE);

  ctx.strokeStyle = `rgba(${look.outer.rgb},${look.outer.alpha})`;
  ctx.lineWidth = look.outer.width;
  ctx.beginPath();
  ctx.arc(c, c, 64 * 0.58, 0, Math.PI * 2);
  ctx.stroke();
  ctx.strokeStyle = `rgba(${look.inner.rgb},${look.inner.alpha})`;
  ctx.lineWidth = look.inner.width;
  ctx.beginPath();
  ctx.arc(c, c, 64 * 0.5, 0, Math.PI * 2);
  ctx.stroke();
  ctx.fillStyle = `rgba(8,12,24,${look.discAlpha})`;
  ctx.beginPath();
  ctx.arc(c, c, 64 * 0.27, 0, Math.PI * 2);
  ctx.fill();

  // The fill in force stays the centre disc's: two-letter names come out dark, colour emoji keep
  // their own colours.
  ctx.font = BADGE_FONT;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.globalAlpha = 0.95;
  ctx.shadowColor = `rgba(${look.shadow.rgb},${look.shadow.alpha})`;
  ctx.shadowBlur = look.shadow.blur;
  ctx.fillText(badgeGlyph(type), c, 66);
  ctx.shadowBlur = 0;
  ctx.globalAlpha = 1;
}

/**
 * The cached 128 × 128 badge texture of a resource type in a colour and variant. The texture is
 * not flagged as sRGB: the renderer takes its stored values as linear light.
 */
export function resourceBadgeTexture(type: string, colour: number, variant: BadgeVariant): Texture {
  const key = badgeKey(type, colour, variant);
  const cached = badgeCache.get(key);
  if (cached) return cached;
  const canvas = badgeIO.createCanvas();
  const ctx = canvas.getContext('2d');
  if (ctx) paintBadge(ctx, type, colour, variant);
  const texture = new CanvasTexture(canvas);
  badgeCache.set(key, texture);
  return texture;
}

/** Tests only: forgets every badge texture. */
/**
 * Lets the renderer free its copies of the cached badges (when no surface shows them); the
 * pictures stay in the cache and are uploaded again when next drawn.
 */
export function releaseBadgeUploads(): void {
  for (const texture of badgeCache.values()) texture.dispose();
}

export function clearBadgeCache(): void {
  badgeCache.clear();
}
