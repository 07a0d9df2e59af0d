// Keeps the drawing buffer and both cameras in step with the canvas's displayed size, which
// the page layout decides. Zero sizes (a hidden map area) are ignored.
import { RenderContext } from './context';

export function applyCanvasSize(width: number, height: number): void {
  const { renderer, camera, bgCamera } = RenderContext;
  if (!renderer || !camera || width <= 0 || height <= 0) return;
  renderer.setSize(width, height, false);
  const aspect = width / height;
  camera.aspect = aspect;
  camera.updateProjectionMatrix();
  if (bgCamera) {
    bgCamera.aspect = aspect;
    bgCamera.updateProjectionMatrix();
  }
}

/** Observes the canvas (the observer also reports the first size at once); returns the stop. */
export function trackCanvasSize(canvas: HTMLCanvasElement): () => void {
  if (typeof ResizeObserver === 'undefined') return () => {};
  const observer = new ResizeObserver((entries) => {
    const entry = entries[entries.length - 1];
    if (entry) applyCanvasSize(entry.contentRect.width, entry.contentRect.height);
  });
  observer.observe(canvas);
  return () => observer.disconnect();
}
