// The one transient notice line at the top centre: the last text stays 3000 ms, then the line goes.
export const NOTICE_ID = 'game-notice';
export const NOTICE_MS = 3000;

const hideTimers = new WeakMap<HTMLElement, ReturnType<typeof setTimeout>>();

/** Shows `text` (as text) in the notice line, replacing any text shown, for the next 3000 ms. */
export function showNotice(text: string, isError = false): void {
  let notice = document.getElementById(NOTICE_ID);
  if (!notice) {
    notice = document.createElement('div');
    notice.id = NOTICE_ID;
    document.body.appendChild(notice);
  }
  notice.className = `game-notice ${isError ? 'game-notice-error' : 'game-notice-info'}`;
  notice.textContent = String(text);
  const pending = hideTimers.get(notice);
  if (pending !== undefined) clearTimeout(pending);
  const shown = notice;
  hideTimers.set(
    shown,
    setTimeout(() => {
      hideTimers.delete(shown);
      shown.remove();
    }, NOTICE_MS),
  );
}

/** Removes the notice at once and ends its timer (used when the HUD is torn down). */
export function clearNotice(): void {
  const notice = document.getElementById(NOTICE_ID);
  if (!notice) return;
  const pending = hideTimers.get(notice);
  if (pending !== undefined) clearTimeout(pending);
  hideTimers.delete(notice);
  notice.remove();
}
