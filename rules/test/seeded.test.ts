import { describe, expect, it } from 'vitest';
import { createSeededRandom, planetSeed } from '../src/seeded';

describe('createSeededRandom', () => {
  it('gives the published Mulberry32 draws for seed 0', () => {
    const u = createSeededRandom(0);
    expect([u(), u(), u()]).toEqual([0.26642920868471265, 0.0003297457005828619, 0.2232720274478197]);
  });

  it.each([
    ['2^32 wraps to 0', 2 ** 32, 0],
    ['-1 is 2^32 - 1', -1, 2 ** 32 - 1],
    ['the fraction is dropped', 7.9, 7],
    ['a negative fraction is dropped towards zero', -1.5, 2 ** 32 - 1],
    ['NaN counts as 0', Number.NaN, 0],
    ['a text counts as 0', '12' as unknown as number, 0],
  ])('reduces seeds to 32 unsigned bits: %s', (_label, seed, same) => {
    const a = createSeededRandom(seed);
    const b = createSeededRandom(same);
    expect([a(), a(), a()]).toEqual([b(), b(), b()]);
  });

  it('stays in [0, 1) over many draws', () => {
    const u = createSeededRandom(123456789);
    let min = 1;
    let max = 0;
    for (let i = 0; i < 20000; i++) {
      const v = u();
      min = Math.min(min, v);
      max = Math.max(max, v);
    }
    expect(min).toBeGreaterThanOrEqual(0);
    expect(max).toBeLessThan(1);
    expect(max - min).toBeGreaterThan(0.99);
  });
});

describe('planetSeed', () => {
  it.each([
    ['empty name, whatever the angle', '', 2.5, 0],
    ['first code unit × 31 plus milliradians', 'A', 0.001, 65 * 31 + 1],
    ['only the first character counts', 'Abc', 0.001, 65 * 31 + 1],
    ['negative sums wrap modulo 2^32', 'A', -3, 4294966311],
    ['halfway rounds up', '\u0000x', 0.0005, 1],
    ['negative halfway rounds up too', '\u0000x', -0.0005, 0],
    ['just below halfway rounds down', '\u0000x', 0.00049, 0],
    ['a UTF-16 surrogate is the first unit', '\u{1F30D}', 0, 0xd83c * 31],
  ])('%s', (_label, name, angle, expected) => {
    expect(planetSeed({ name, angle })).toBe(expected);
  });
});
