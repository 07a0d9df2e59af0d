/**
 * The page script both start benchmarks run before the sign-in click: it notes the page's clock at
 * the click (`window.__start.t0`) and at the first frame the game draws after it (`first`), and,
 * where the engine reports them, the long tasks in between (`long`, Chromium only). It is text, not
 * a function: the test runner's transform would add helpers the page does not have.
 */
export function watchFirstFrame({ longTasks }: { longTasks: boolean }): string {
  const observe = longTasks
    ? `new PerformanceObserver((list) => {
    for (const e of list.getEntries()) w.__start.long.push(e.duration);
  }).observe({ type: 'longtask', buffered: false });`
    : '';
  return `(() => {
  const w = window;
  w.__start = { t0: 0, first: -1, long: [] };
  ${observe}
  document.getElementById('btn-login').addEventListener('click', () => (w.__start.t0 = performance.now()), { capture: true });
  const tick = () => {
    const frame = w.vxDebug?.system?.RenderContext?.renderer?.info?.render?.frame ?? 0;
    if (w.__start.t0 > 0 && frame > 0) {
      w.__start.first = performance.now();
      return;
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
})()`;
}
