// How bright a planet's picture is, so that resource badges can be painted to stay readable on
// it. A picture is measured once per run: drawn into a 48 × 24 canvas and averaged as luma of the
// stored sRGB bytes (no linearisation). The cache lives for the whole run; the view's teardown
// does not clear it.

/** Brightness of a picture that cannot be loaded (not cached: the next call tries again). */
export const FALLBACK_BRIGHTNESS = 0.5;
export const SAMPLE_WIDTH = 48;
export const SAMPLE_HEIGHT = 24;

const brightnessCache = new Map<string, number>();
const inProgress = new Map<string, Promise<number>>();

/** The ways out to the page: picture loading and canvas making (tests give their own). */
export const brightnessIO = {
  loadImage(path: string): Promise<CanvasImageSource> {
    return new Promise((resolve, reject) => {
      const image = new Image();
      image.onload = () => resolve(image);
      image.onerror = () => reject(new Error(`cannot load ${path}`));
      image.src = path;
    });
  },
  createCanvas(width: number, height: number): HTMLCanvasElement | null {
    if (typeof document === 'undefined') return null;
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return canvas;
  },
};

/** Mean luma (0.2126 R + 0.7152 G + 0.0722 B over byte / 255) of RGBA pixel bytes; alpha ignored. */
export function meanLuma(pixels: ArrayLike<number>): number {
  const count = Math.floor(pixels.length / 4);
  if (count === 0) return FALLBACK_BRIGHTNESS;
  let sum = 0;
  for (let i = 0; i < count; i++) {
    const o = i * 4;
    sum += 0.2126 * pixels[o] + 0.7152 * pixels[o + 1] + 0.0722 * pixels[o + 2];
  }
  // Rounded past the float noise of the weights, so that white measures exactly 1.
  return Math.min(1, Math.max(0, Math.round((sum / (count * 255)) * 1e12) / 1e12));
}

/** The brightness of a loaded picture; 0.5 when no 2D canvas can be made. */
export function measurePicture(image: CanvasImageSource): number {
  const canvas = brightnessIO.createCanvas(SAMPLE_WIDTH, SAMPLE_HEIGHT);
  const ctx = canvas?.getContext('2d', { willReadFrequently: true }) ?? null;
  if (!ctx) return FALLBACK_BRIGHTNESS;
  ctx.imageSmoothingEnabled = true;
  ctx.clearRect(0, 0, SAMPLE_WIDTH, SAMPLE_HEIGHT);
  ctx.drawImage(image, 0, 0, SAMPLE_WIDTH, SAMPLE_HEIGHT);
  return meanLuma(ctx.getImageData(0, 0, SAMPLE_WIDTH, SAMPLE_HEIGHT).data);
}

/**
 * The mean brightness in [0, 1] of the picture at `path`. Cached after the first measurement;
 * concurrent requests share one load; a picture that fails yields 0.5 and is tried again later.
 */
export function planetBrightness(path: string): Promise<number> {
  const cached = brightnessCache.get(path);
  if (cached !== undefined) return Promise.resolve(cached);
  const pending = inProgress.get(path);
  if (pending) return pending;
  const measurement = brightnessIO
    .loadImage(path)
    .then(
      (image) => {
        let value: number;
        try {
          value = measurePicture(image);
        } catch {
          // A picture that cannot be read back (a tainted canvas) counts as failed.
          return FALLBACK_BRIGHTNESS;
        }
        brightnessCache.set(path, value);
        return value;
      },
      () => FALLBACK_BRIGHTNESS,
    )
    .finally(() => inProgress.delete(path));
  inProgress.set(path, measurement);
  return measurement;
}

/** The cached brightness of a picture, without loading (undefined when not measured yet). */
export function cachedBrightness(path: string): number | undefined {
  return brightnessCache.get(path);
}

/** Tests only: forgets every measurement. */
export function clearBrightnessCache(): void {
  brightnessCache.clear();
  inProgress.clear();
}
