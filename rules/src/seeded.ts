// Seeded randomness: every procedural look of the view is drawn from its own generator, so the
// same world record gives the same picture on every client and after every restart, and the
// local game service draws its world and the content generators their pictures from the same one.
const TWO_32 = 4294967296;

/** Reduces any number to an unsigned 32-bit integer (fraction dropped, modulo 2^32); non-numbers give 0. */
export function toUint32(value: unknown): number {
  return typeof value === 'number' ? value >>> 0 : 0;
}

/**
 * Mulberry32: a small, fast generator whose output is the same in every JavaScript engine.
 * Each call returns the next number in [0, 1).
 */
export function createSeededRandom(seed: unknown): () => number {
  let s = toUint32(seed);
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let z = s;
    z = Math.imul(z ^ (z >>> 15), z | 1);
    z ^= z + Math.imul(z ^ (z >>> 7), z | 61);
    return ((z ^ (z >>> 14)) >>> 0) / TWO_32;
  };
}

/** First draw of a fresh generator: the one-number streams (picture, tilt, radius jitter). */
export function firstDraw(seed: number): number {
  return createSeededRandom(seed)();
}

/**
 * Seed of a planet's look: first UTF-16 unit of its name × 31 plus its angle in milliradians
 * (halves rounded up), wrapped into 32 unsigned bits. An empty name gives 0.
 */
export function planetSeed(planet: { name: unknown; angle: unknown }): number {
  const name = typeof planet.name === 'string' ? planet.name : '';
  if (name.length === 0) return 0;
  const c = name.charCodeAt(0);
  const angle = typeof planet.angle === 'number' && Number.isFinite(planet.angle) ? planet.angle : 0;
  const n = Math.floor(angle * 1000 + 0.5);
  const raw = (c * 31 + n) % TWO_32;
  return (raw < 0 ? raw + TWO_32 : raw) >>> 0;
}
