// Small helpers for the HUD's elements (the elements themselves come from core/dom's `el`).

/** Appends the children in order and returns the parent. */
export function withChildren<T extends Element>(parent: T, ...children: (Node | string)[]): T {
  for (const child of children) parent.append(child);
  return parent;
}

/** French (fr-FR) number format: groups of three separated by U+202F, decimal comma, ≤ 3 decimals. */
const frenchFormat = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 3 });

export function formatFrench(n: number): string {
  return frenchFormat.format(n);
}

/** How long a button waits for the confirming second click. */
export const CONFIRM_MS = 4000;

/**
 * Makes `btn` ask before it acts: the first click turns its text into `question` (class
 * `confirming`); a second click within CONFIRM_MS runs `action`; otherwise the button comes back
 * as it was. Returns the function that ends a pending question (for teardown).
 */
export function confirmBeforeAction(btn: HTMLButtonElement, question: string, action: () => void): () => void {
  const label = btn.textContent ?? '';
  let timer: ReturnType<typeof setTimeout> | null = null;
  const reset = (): void => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    btn.textContent = label;
    btn.classList.remove('confirming');
  };
  btn.addEventListener('click', () => {
    if (timer === null) {
      btn.textContent = question;
      btn.classList.add('confirming');
      timer = setTimeout(reset, CONFIRM_MS);
      return;
    }
    reset();
    action();
  });
  return reset;
}
