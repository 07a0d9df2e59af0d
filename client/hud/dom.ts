// Small builders for the HUD's elements. Text always goes in as text, never as markup.

/** An element with the given classes (space separated) and, optionally, an id and a text. */
export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className?: string,
  text?: string,
  id?: string,
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (id) node.id = id;
  if (text !== undefined) node.textContent = text;
  return node;
}

/** Appends the children in order and returns the parent. */
export function withChildren<T extends Element>(parent: T, ...children: (Node | string)[]): T {
  for (const child of children) parent.append(child);
  return parent;
}

/** A button of the given classes and text. */
export function button(className: string, text?: string, id?: string): HTMLButtonElement {
  const b = el('button', className, text, id);
  b.type = 'button';
  return b;
}

/** French (fr-FR) number format: groups of three separated by U+202F, decimal comma, ≤ 3 decimals. */
const frenchFormat = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 3 });

export function formatFrench(n: number): string {
  return frenchFormat.format(n);
}

/** A usable number from the wire, or null. */
export function finiteNumber(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}
