// Checks of the committed planet pictures and of the painters that made them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import jpeg from 'jpeg-js';
import { HEIGHT, meanBrightness, paint, PLANET_PICTURES, WIDTH } from '../generate/planets';

const dir = join(dirname(fileURLToPath(import.meta.url)), '..', 'public', 'textures', 'planets');

/** Mean absolute difference between two columns of an RGBA picture. */
function columnDifference(data: Uint8Array, width: number, height: number, a: number, b: number): number {
  let sum = 0;
  for (let y = 0; y < height; y++) {
    for (let c = 0; c < 3; c++) sum += Math.abs(data[(y * width + a) * 4 + c] - data[(y * width + b) * 4 + c]);
  }
  return sum / (height * 3);
}

/** Roughness of one row: mean luma change from one pixel to the next. */
function rowRoughness(data: Uint8Array, width: number, y: number): number {
  const luma = (x: number) => {
    const o = (y * width + x) * 4;
    return 0.2126 * data[o] + 0.7152 * data[o + 1] + 0.0722 * data[o + 2];
  };
  let sum = 0;
  for (let x = 0; x < width; x++) sum += Math.abs(luma((x + 1) % width) - luma(x));
  return sum / width;
}

for (const pic of PLANET_PICTURES) {
  test(`${pic.file}: size, brightness band, no seam, no pinch`, () => {
    const bytes = readFileSync(join(dir, pic.file));
    assert.ok(statSync(join(dir, pic.file)).size < 400 * 1024, 'under 400 KB');
    const img = jpeg.decode(bytes, { useTArray: true });
    assert.equal(img.width, WIDTH);
    assert.equal(img.height, HEIGHT);
    const b = meanBrightness(img.data);
    assert.ok(b >= pic.brightness[0] && b <= pic.brightness[1], `brightness ${b.toFixed(3)} outside ${pic.brightness}`);
    // Across the wrap (last column to first) the picture changes no more than between neighbours.
    const wrap = columnDifference(img.data, WIDTH, HEIGHT, WIDTH - 1, 0);
    const inside = columnDifference(img.data, WIDTH, HEIGHT, WIDTH / 2 - 1, WIDTH / 2);
    assert.ok(wrap <= inside * 1.6 + 2, `seam: ${wrap.toFixed(2)} across the wrap, ${inside.toFixed(2)} inside`);
    // The top and bottom rows sample a tiny circle round a pole, so from one pixel to the next
    // they change far less than the equator does; a picture made in map space would not.
    const equator = rowRoughness(img.data, WIDTH, HEIGHT / 2);
    for (const y of [0, HEIGHT - 1]) {
      const pole = rowRoughness(img.data, WIDTH, y);
      assert.ok(pole < equator * 0.35, `row ${y} changes ${pole.toFixed(2)} per pixel, the equator ${equator.toFixed(2)}: pinched pole`);
    }
  });
}

test('light badges go to the desert and ice pictures only', () => {
  for (const pic of PLANET_PICTURES) {
    const bright = /^(desert|ice)_/.test(pic.file);
    assert.equal(pic.brightness[0] >= 0.58, bright, pic.file);
    assert.equal(pic.brightness[1] < 0.58, !bright, pic.file);
  }
  const volcanic = PLANET_PICTURES.filter((p) => p.file.startsWith('volcanic_'));
  for (const v of volcanic) assert.ok(v.brightness[1] <= 0.25, v.file);
});

test('variants of one biome differ', () => {
  const groups = new Map<string, Uint8Array[]>();
  for (const pic of PLANET_PICTURES) {
    const biome = pic.file.split('_')[0];
    const img = jpeg.decode(readFileSync(join(dir, pic.file)), { useTArray: true });
    groups.set(biome, [...(groups.get(biome) ?? []), img.data]);
  }
  for (const [biome, list] of groups) {
    for (let i = 1; i < list.length; i++) {
      let diff = 0;
      for (let k = 0; k < list[0].length; k += 4 * 97) diff += Math.abs(list[0][k] - list[i][k]) + Math.abs(list[0][k + 2] - list[i][k + 2]);
      assert.ok(diff / (list[0].length / (4 * 97)) > 10, `${biome} variant ${i + 1} looks like variant 1`);
    }
  }
});

test('painting is reproducible', () => {
  const pic = PLANET_PICTURES.find((p) => p.file === 'ice_1.jpg')!;
  const a = paint(pic.painter(), 96, 48);
  const b = paint(pic.painter(), 96, 48);
  assert.deepEqual(a, b);
});
