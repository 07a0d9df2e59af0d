// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { brightnessIO, cachedBrightness, clearBrightnessCache, meanLuma, planetBrightness } from '../../system/brightness';

/** A canvas whose 2D context reads back every pixel in one colour. */
function canvasOf(rgb: [number, number, number] | null): HTMLCanvasElement {
  const ctx = rgb && {
    imageSmoothingEnabled: false,
    clearRect: vi.fn(),
    drawImage: vi.fn(),
    getImageData: (_x: number, _y: number, w: number, h: number) => {
      const data = new Uint8ClampedArray(w * h * 4);
      for (let i = 0; i < w * h; i++) data.set([...rgb, i % 2 ? 0 : 255], i * 4);
      return { data };
    },
  };
  return { getContext: () => ctx } as unknown as HTMLCanvasElement;
}

describe('planetBrightness', () => {
  const pictures = new Map<string, [number, number, number] | 'fail'>();
  let loads: string[];

  beforeEach(() => {
    clearBrightnessCache();
    loads = [];
    pictures.clear();
    vi.spyOn(brightnessIO, 'loadImage').mockImplementation(async (path) => {
      loads.push(path);
      const p = pictures.get(path);
      if (!p || p === 'fail') throw new Error('404');
      return { colour: p } as unknown as CanvasImageSource;
    });
    let current: [number, number, number] | null = null;
    vi.spyOn(brightnessIO, 'createCanvas').mockImplementation(() => canvasOf(current));
    // the canvas paints the colour of the picture being measured
    const load = brightnessIO.loadImage as unknown as { getMockImplementation(): (p: string) => Promise<unknown> };
    const inner = load.getMockImplementation();
    vi.mocked(brightnessIO.loadImage).mockImplementation(async (path) => {
      const image = (await inner(path)) as { colour: [number, number, number] };
      current = image.colour;
      return image as unknown as CanvasImageSource;
    });
  });
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['all white', [255, 255, 255], 1],
    ['all black', [0, 0, 0], 0],
    ['pure green weighs 0.7152', [0, 255, 0], 0.7152],
    ['mid grey, stored values without linearisation', [128, 128, 128], 128 / 255],
  ] as const)('%s', async (_name, rgb, expected) => {
    pictures.set('/p.jpg', [...rgb]);
    expect(await planetBrightness('/p.jpg')).toBeCloseTo(expected, 6);
  });

  it('measures a picture once, and concurrent requests share one load', async () => {
    pictures.set('/a.jpg', [255, 255, 255]);
    const [a, b] = await Promise.all([planetBrightness('/a.jpg'), planetBrightness('/a.jpg')]);
    expect([a, b]).toEqual([1, 1]);
    expect(await planetBrightness('/a.jpg')).toBe(1);
    expect(loads).toEqual(['/a.jpg']);
  });

  it('a picture that fails yields 0.5 uncached and is tried again on the next call', async () => {
    pictures.set('/b.jpg', 'fail');
    expect(await planetBrightness('/b.jpg')).toBe(0.5);
    expect(cachedBrightness('/b.jpg')).toBeUndefined();
    pictures.set('/b.jpg', [0, 0, 0]);
    expect(await planetBrightness('/b.jpg')).toBe(0);
    expect(loads).toEqual(['/b.jpg', '/b.jpg']);
  });

  it('without a 2D canvas the value is 0.5, cached like a measured one', async () => {
    vi.mocked(brightnessIO.createCanvas).mockImplementation(() => canvasOf(null));
    pictures.set('/c.jpg', [255, 255, 255]);
    expect(await planetBrightness('/c.jpg')).toBe(0.5);
    expect(cachedBrightness('/c.jpg')).toBe(0.5);
  });
});

describe('meanLuma', () => {
  it('ignores alpha and averages over the pixels', () => {
    expect(meanLuma([255, 255, 255, 0, 0, 0, 0, 255])).toBeCloseTo(0.5, 10);
  });
});
