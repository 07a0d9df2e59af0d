// Planet pictures: 1536 x 768 equirectangular JPEGs painted from 3D noise sampled on the unit
// sphere, so each picture wraps in longitude without a seam and nothing pinches at the poles.
// Each picture has its own seed; rerunning the generator rewrites identical files.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import jpeg from 'jpeg-js';
import { createRandom, createSimplex3, fbm, ridged, scatterOnSphere, type SpherePoints } from './noise';

export const WIDTH = 1536;
export const HEIGHT = 768;
/** Files above this size are re-encoded at a lower quality. */
export const MAX_BYTES = 390 * 1024;

type Rgb = [number, number, number];
/** Paints the colour (sRGB, 0..1 per channel) of the surface at the unit vector (x, y, z). */
type Painter = (x: number, y: number, z: number, out: Rgb) => void;

const clamp01 = (v: number) => (v < 0 ? 0 : v > 1 ? 1 : v);
const smooth = (a: number, b: number, v: number) => {
  const t = clamp01((v - a) / (b - a));
  return t * t * (3 - 2 * t);
};
const mix = (a: number, b: number, t: number) => a + (b - a) * t;
function mixRgb(out: Rgb, a: Rgb, b: Rgb, t: number): void {
  out[0] = mix(a[0], b[0], t);
  out[1] = mix(a[1], b[1], t);
  out[2] = mix(a[2], b[2], t);
}
const hex = (h: number): Rgb => [((h >> 16) & 255) / 255, ((h >> 8) & 255) / 255, (h & 255) / 255];
/** Picks a colour along a ramp of evenly spaced stops. */
function ramp(out: Rgb, stops: Rgb[], t: number): void {
  const f = clamp01(t) * (stops.length - 1);
  const i = Math.min(stops.length - 2, Math.floor(f));
  mixRgb(out, stops[i], stops[i + 1], f - i);
}

const nearestOut = { d1: 0, d2: 0, index: 0 };

/**
 * Crater field: adds bowl shading, a bright rim and a faint ray-free ejecta halo for the nearest
 * crater of each size class. Returns a brightness multiplier around 1.
 */
function craterShade(fields: { points: SpherePoints; radius: number; seedRadii: Float64Array }[], x: number, y: number, z: number, light: Rgb): number {
  let shade = 1;
  for (const f of fields) {
    f.points.nearest(x, y, z, nearestOut);
    const i = nearestOut.index;
    const r = f.radius * f.seedRadii[i];
    const d = nearestOut.d1 / r;
    if (d > 1.6) continue;
    // Direction from the crater centre, to light the inner wall on the far side of the sun.
    const cx = f.points.xyz[i * 3], cy = f.points.xyz[i * 3 + 1], cz = f.points.xyz[i * 3 + 2];
    const dx = x - cx, dy = y - cy, dz = z - cz;
    const len = Math.hypot(dx, dy, dz) || 1;
    const facing = (dx * light[0] + dy * light[1] + dz * light[2]) / len;
    if (d < 1) {
      // In a bowl the wall on the far side from the light is lit and the near wall in shade.
      const wall = smooth(0.35, 0.95, d);
      shade *= 1 - 0.1 * (1 - d * d) - 0.75 * facing * wall;
      shade *= 1 + 0.18 * smooth(0.85, 0.97, d) * (1 - smooth(0.97, 1.0, d));
    } else {
      shade *= 1 + 0.1 * (1 - smooth(1, 1.6, d)) + 0.25 * facing * (1 - smooth(1, 1.25, d));
    }
  }
  return shade;
}

function craterFields(seed: number, classes: { count: number; radius: number }[]) {
  return classes.map((c, k) => {
    const random = createRandom(seed + 31 * k);
    const seedRadii = new Float64Array(c.count);
    for (let i = 0; i < c.count; i++) seedRadii[i] = 0.45 + 0.55 * random();
    return { points: scatterOnSphere(c.count, seed + 977 * (k + 1)), radius: c.radius, seedRadii };
  });
}

const LIGHT: Rgb = (() => {
  const v: Rgb = [0.6, 0.5, 0.62];
  const l = Math.hypot(...v);
  return [v[0] / l, v[1] / l, v[2] / l];
})();

function barren(seed: number, tint: { low: Rgb; high: Rgb; maria: Rgb; mariaAmount: number }): Painter {
  const n = createSimplex3(seed);
  const m = createSimplex3(seed + 1);
  const fields = craterFields(seed + 2, [
    { count: 40, radius: 0.16 },
    { count: 260, radius: 0.06 },
    { count: 900, radius: 0.022 },
  ]);
  const c: Rgb = [0, 0, 0];
  return (x, y, z, out) => {
    const h = fbm(n, x * 3, y * 3, z * 3, 6) * 0.5 + 0.5 + 0.08 * n(x * 40, y * 40, z * 40);
    mixRgb(c, tint.low, tint.high, smooth(0.2, 0.8, h));
    const maria = smooth(0.1, 0.35, fbm(m, x * 1.6, y * 1.6, z * 1.6, 4)) * tint.mariaAmount;
    mixRgb(c, c, tint.maria, maria);
    const s = craterShade(fields, x, y, z, LIGHT);
    out[0] = c[0] * s;
    out[1] = c[1] * s;
    out[2] = c[2] * s;
  };
}

function desert(seed: number, palette: { sand: Rgb; crest: Rgb; rock: Rgb; flat: Rgb }, duneFreq: number): Painter {
  const warp = createSimplex3(seed);
  const rock = createSimplex3(seed + 1);
  const grain = createSimplex3(seed + 2);
  const field = createSimplex3(seed + 3);
  const c: Rgb = [0, 0, 0];
  return (x, y, z, out) => {
    // Dune crests run across a slowly turning wind direction; the warp bends them into arcs.
    const w = fbm(warp, x * 3, y * 3, z * 3, 3);
    const dir = field(x * 0.6, y * 0.6, z * 0.6);
    const along = x * Math.cos(dir * 0.9) + z * Math.sin(dir * 0.9) + y * 0.3;
    const phase = (along + w * 0.035) * duneFreq;
    const saw = phase - Math.floor(phase); // long gentle windward side, short steep lee side
    const dune = saw < 0.78 ? saw / 0.78 : 1 - (saw - 0.78) / 0.22;
    const duneField = smooth(-0.25, 0.2, fbm(field, x * 1.7 + 9, y * 1.7, z * 1.7, 3));
    mixRgb(c, palette.flat, palette.sand, duneField);
    mixRgb(c, c, palette.crest, dune * duneField * 0.8);
    const lee = (saw >= 0.78 ? 0.13 : -0.03) * duneField;
    const r = ridged(rock, x * 3.5, y * 3.5, z * 3.5, 5);
    mixRgb(c, c, palette.rock, smooth(0.62, 0.8, r) * 0.85);
    const g = 1 + 0.05 * grain(x * 60, y * 60, z * 60) - lee;
    out[0] = c[0] * g;
    out[1] = c[1] * g;
    out[2] = c[2] * g;
  };
}

function gas(seed: number, stops: Rgb[], bands: number, storm: { y: number; lon: number; size: number; colour: Rgb }): Painter {
  const turb = createSimplex3(seed);
  const fine = createSimplex3(seed + 1);
  const shade = createSimplex3(seed + 2);
  const sy = storm.y;
  const sr = Math.sqrt(1 - sy * sy);
  const sx = sr * Math.cos(storm.lon), sz = sr * Math.sin(storm.lon);
  const c: Rgb = [0, 0, 0];
  return (x, y, z, out) => {
    // Bands follow latitude; turbulence shifts them, and a second, finer field draws streaks.
    const t1 = fbm(turb, x * 2.2, y * 5, z * 2.2, 5);
    const t2 = fine(x * 6, y * 30, z * 6);
    let lat = y + 0.035 * t1 + 0.006 * t2;
    // The storm: an oval that drags the bands round its centre.
    const dx = x - sx, dy = (y - sy) * 1.7, dz = z - sz;
    const d = Math.hypot(dx, dy, dz) / storm.size;
    const swirl = Math.exp(-d * d * 1.4);
    lat += swirl * 0.03 * Math.sin(d * 7 + t1 * 2);
    // Band colours come from noise taken along latitude alone: bands of uneven width and tone.
    const band = clamp01(0.5 + 1.1 * fbm(shade, 3.1, lat * bands * 0.4, 7.7, 2));
    ramp(c, stops, band);
    const streak = 1 + 0.07 * t2 + 0.05 * t1;
    mixRgb(c, c, storm.colour, smooth(1.0, 0.35, d) * 0.85);
    out[0] = c[0] * streak;
    out[1] = c[1] * streak;
    out[2] = c[2] * streak;
  };
}

function ice(seed: number, palette: { base: Rgb; tint: Rgb; crack: Rgb }, plates: number, fineCracks: number): Painter {
  const big = scatterOnSphere(plates, seed);
  const small = scatterOnSphere(fineCracks, seed + 1);
  const n = createSimplex3(seed + 2);
  const wob = createSimplex3(seed + 3);
  const c: Rgb = [0, 0, 0];
  const nb = { d1: 0, d2: 0, index: 0 };
  return (x, y, z, out) => {
    // Cracks run along the borders between cells (where the two nearest points are nearly
    // equidistant); a little noise displaces the lookup so they wander.
    const ox = 0.025 * wob(x * 7, y * 7, z * 7), oy = 0.025 * wob(x * 7 + 5, y * 7, z * 7), oz = 0.025 * wob(x * 7, y * 7 + 5, z * 7);
    big.nearest(x + ox, y + oy, z + oz, nb);
    const edgeBig = nb.d2 - nb.d1;
    const plateTint = ((nb.index * 2654435761) >>> 0) / 4294967296;
    small.nearest(x + ox * 1.6, y + oy * 1.6, z + oz * 1.6, nearestOut);
    const edgeSmall = nearestOut.d2 - nearestOut.d1;
    const h = fbm(n, x * 2.5, y * 2.5, z * 2.5, 5) * 0.5 + 0.5;
    mixRgb(c, palette.base, palette.tint, smooth(0.35, 0.75, h) * 0.8 + plateTint * 0.2);
    const crackBig = 1 - smooth(0.0, 0.018, edgeBig);
    const crackSmall = (1 - smooth(0.0, 0.006, edgeSmall)) * 0.55;
    const halo = (1 - smooth(0.0, 0.06, edgeBig)) * 0.25;
    mixRgb(c, c, palette.tint, halo);
    mixRgb(c, c, palette.crack, Math.max(crackBig, crackSmall));
    // Bright frost at the poles.
    mixRgb(c, c, [0.96, 0.98, 1], smooth(0.94, 0.99, Math.abs(y) + 0.04 * h));
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
  };
}

function ocean(seed: number): Painter {
  const land = createSimplex3(seed);
  const detail = createSimplex3(seed + 1);
  const clouds = createSimplex3(seed + 2);
  const deep = hex(0x0b2a5c), shallow = hex(0x1f7fae), reef = hex(0x41c3c8);
  const beach = hex(0xd9c58f), green = hex(0x3f7a35), hill = hex(0x6b6a3c), peak = hex(0x8d8270);
  const c: Rgb = [0, 0, 0];
  return (x, y, z, out) => {
    // Mostly sea: islands where the elevation rises above 0.17.
    const e = fbm(land, x * 2.4, y * 2.4, z * 2.4, 7, 0.52) + 0.05 * detail(x * 30, y * 30, z * 30);
    const sea = 0.17;
    if (e < sea) {
      mixRgb(c, deep, shallow, smooth(-0.15, sea, e));
      mixRgb(c, c, reef, smooth(sea - 0.05, sea, e) * 0.7);
    } else if (e < sea + 0.015) {
      c[0] = beach[0]; c[1] = beach[1]; c[2] = beach[2];
    } else {
      ramp(c, [green, green, hill, peak], (e - sea) / 0.35);
    }
    // Polar ice and a few thin cloud streaks.
    const polar = smooth(0.93, 0.97, Math.abs(y) + 0.04 * detail(x * 5, y * 5, z * 5));
    mixRgb(c, c, [0.93, 0.96, 1], polar);
    const cl = smooth(0.25, 0.6, fbm(clouds, x * 2, y * 5, z * 2, 5));
    mixRgb(c, c, [0.95, 0.97, 1], cl * 0.4);
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
  };
}

function volcanic(seed: number, palette: { rock: Rgb; ash: Rgb; lava: Rgb; hot: Rgb }, flow: number, lakes: number): Painter {
  const rockN = createSimplex3(seed);
  const veinN = createSimplex3(seed + 1);
  const lakeN = createSimplex3(seed + 2);
  const c: Rgb = [0, 0, 0];
  return (x, y, z, out) => {
    const h = fbm(rockN, x * 3, y * 3, z * 3, 6) * 0.5 + 0.5;
    mixRgb(c, palette.rock, palette.ash, smooth(0.35, 0.8, h));
    // Lava runs along the crests of ridged noise and pools where a second field is high.
    const v = ridged(veinN, x * 2.6, y * 2.6, z * 2.6, 5);
    const vein = smooth(flow, flow + 0.1, v);
    const lake = smooth(lakes, lakes + 0.06, fbm(lakeN, x * 1.8, y * 1.8, z * 1.8, 4));
    const glow = Math.max(vein, lake);
    const core = Math.max(smooth(flow + 0.08, flow + 0.16, v), smooth(lakes + 0.08, lakes + 0.2, fbm(lakeN, x * 1.8, y * 1.8, z * 1.8, 4)));
    // A dim orange halo around the flows lights the rock next to them.
    const halo = smooth(flow - 0.12, flow, v) * 0.25;
    mixRgb(c, c, palette.lava, Math.max(glow, halo));
    mixRgb(c, c, palette.hot, core * 0.8);
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
  };
}

export interface PlanetPicture {
  file: string;
  /** The mean brightness range the picture must land in (badges switch to light at 0.58). */
  brightness: [number, number];
  painter: () => Painter;
}

const BRIGHT: [number, number] = [0.62, 0.9];
const MIDDLE: [number, number] = [0.25, 0.55];
const DARK: [number, number] = [0.05, 0.22];

export const PLANET_PICTURES: PlanetPicture[] = [
  { file: 'barren_1.jpg', brightness: MIDDLE, painter: () => barren(1101, { low: hex(0x4a4a4c), high: hex(0x8f8e8b), maria: hex(0x353538), mariaAmount: 0.55 }) },
  { file: 'barren_2.jpg', brightness: MIDDLE, painter: () => barren(1202, { low: hex(0x5a4e44), high: hex(0x9c9184), maria: hex(0x3b3430), mariaAmount: 0.3 }) },
  { file: 'desert_1.jpg', brightness: BRIGHT, painter: () => desert(2101, { sand: hex(0xe2c48e), crest: hex(0xf7e4bb), rock: hex(0xa07d58), flat: hex(0xd4b27c) }, 38) },
  { file: 'desert_2.jpg', brightness: BRIGHT, painter: () => desert(2202, { sand: hex(0xe9a873), crest: hex(0xf8cf9e), rock: hex(0xa85f3a), flat: hex(0xdb9a68) }, 26) },
  { file: 'gas_1.jpg', brightness: MIDDLE, painter: () => gas(3101, [hex(0x5a341d), hex(0xa06c3a), hex(0xd2b083), hex(0x884c2c), hex(0xbb9064)], 7, { y: -0.35, lon: 1.2, size: 0.3, colour: hex(0xb2502e) }) },
  { file: 'gas_2.jpg', brightness: MIDDLE, painter: () => gas(3202, [hex(0x183566), hex(0x3566a6), hex(0x74a8d4), hex(0x24518a), hex(0x8cc0e0)], 9, { y: 0.4, lon: 4.1, size: 0.22, colour: hex(0xe8f4ff) }) },
  { file: 'gas_3.jpg', brightness: MIDDLE, painter: () => gas(3303, [hex(0x4a2a6e), hex(0x8a55b0), hex(0xd6a7d8), hex(0x6b3d8f), hex(0xc27cc0)], 5, { y: 0.15, lon: 2.6, size: 0.34, colour: hex(0xf0c7e8) }) },
  { file: 'ice_1.jpg', brightness: BRIGHT, painter: () => ice(4101, { base: hex(0xdcebf5), tint: hex(0x8fbcdc), crack: hex(0x2f5f8c) }, 90, 900) },
  { file: 'ice_2.jpg', brightness: BRIGHT, painter: () => ice(4202, { base: hex(0xe8eef0), tint: hex(0xa9c2d0), crack: hex(0x6d5a50) }, 40, 1600) },
  { file: 'ice_3.jpg', brightness: BRIGHT, painter: () => ice(4303, { base: hex(0xd2ecec), tint: hex(0x78c6cc), crack: hex(0x25707f) }, 160, 500) },
  { file: 'ocean_1.jpg', brightness: MIDDLE, painter: () => ocean(5101) },
  { file: 'volcanic_1.jpg', brightness: DARK, painter: () => volcanic(6101, { rock: hex(0x141212), ash: hex(0x3a3330), lava: hex(0xd8400c), hot: hex(0xffc24a) }, 0.7, 0.5) },
  { file: 'volcanic_2.jpg', brightness: DARK, painter: () => volcanic(6202, { rock: hex(0x1c1010), ash: hex(0x45302a), lava: hex(0xb81d0a), hot: hex(0xff7a1f) }, 0.74, 0.4) },
];

/** Paints one picture into an RGBA buffer. */
export function paint(painter: Painter, width = WIDTH, height = HEIGHT): Uint8Array {
  const data = new Uint8Array(width * height * 4);
  const c: Rgb = [0, 0, 0];
  for (let j = 0; j < height; j++) {
    const phi = ((j + 0.5) / height) * Math.PI; // 0 at the north pole (top row)
    const sp = Math.sin(phi), cp = Math.cos(phi);
    for (let i = 0; i < width; i++) {
      const theta = ((i + 0.5) / width) * Math.PI * 2;
      painter(sp * Math.cos(theta), cp, sp * Math.sin(theta), c);
      const o = (j * width + i) * 4;
      data[o] = Math.round(clamp01(c[0]) * 255);
      data[o + 1] = Math.round(clamp01(c[1]) * 255);
      data[o + 2] = Math.round(clamp01(c[2]) * 255);
      data[o + 3] = 255;
    }
  }
  return data;
}

/** Mean luma of stored sRGB bytes, the way the client rates a picture's brightness. */
export function meanBrightness(rgba: Uint8Array): number {
  let sum = 0;
  const n = rgba.length / 4;
  for (let i = 0; i < rgba.length; i += 4) sum += 0.2126 * rgba[i] + 0.7152 * rgba[i + 1] + 0.0722 * rgba[i + 2];
  return sum / n / 255;
}

/** Encodes at the highest quality (from 90 down) that keeps the file under MAX_BYTES. */
export function encode(rgba: Uint8Array, width = WIDTH, height = HEIGHT): { bytes: Buffer; quality: number } {
  for (let quality = 90; ; quality -= 4) {
    const bytes = jpeg.encode({ data: rgba, width, height }, quality).data;
    if (bytes.length <= MAX_BYTES || quality <= 30) return { bytes, quality };
  }
}

export function generatePlanets(outDir: string, only?: string[]): void {
  mkdirSync(outDir, { recursive: true });
  for (const pic of PLANET_PICTURES) {
    if (only && only.length && !only.includes(pic.file)) continue;
    const started = Date.now();
    const rgba = paint(pic.painter());
    const { bytes, quality } = encode(rgba);
    const decoded = jpeg.decode(bytes, { useTArray: true });
    const mean = meanBrightness(decoded.data);
    writeFileSync(join(outDir, pic.file), bytes);
    const ok = mean >= pic.brightness[0] && mean <= pic.brightness[1];
    console.log(
      `${pic.file}: ${(bytes.length / 1024).toFixed(0)} KB at quality ${quality}, brightness ${mean.toFixed(3)}` +
        `${ok ? '' : ` OUTSIDE ${pic.brightness.join('..')}`}, ${((Date.now() - started) / 1000).toFixed(1)} s`,
    );
    if (!ok) process.exitCode = 1;
  }
}
