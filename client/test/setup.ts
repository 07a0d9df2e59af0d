// happy-dom offers a createImageBitmap that fetches but cannot decode pictures; without it the
// client takes its plain-image path, which happy-dom leaves alone. Tests of the bitmap path
// put a stand-in back themselves. (Tests in the node environment have no window at all.)
delete (globalThis as { createImageBitmap?: unknown }).createImageBitmap;
if (typeof window !== 'undefined') delete (window as { createImageBitmap?: unknown }).createImageBitmap;
