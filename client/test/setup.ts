// happy-dom offers a createImageBitmap that fetches but cannot decode pictures; without it the
// client takes its plain-image path, which happy-dom leaves alone. Tests of the bitmap path
// put a stand-in back themselves.
delete (globalThis as { createImageBitmap?: unknown }).createImageBitmap;
delete (window as { createImageBitmap?: unknown }).createImageBitmap;
