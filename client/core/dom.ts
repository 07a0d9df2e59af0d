// Small DOM builders. Every text given here is inserted as text, never as markup, so text that
// comes from the game service cannot inject elements.
import { tr } from './locale';

export type Attrs = Record<string, string | number | boolean | undefined>;

/** Creates an element with a class list, attributes and children (strings become text nodes). */
export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  cls?: string,
  attrs?: Attrs,
  children: (Node | string)[] = [],
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (attrs) {
    for (const [name, value] of Object.entries(attrs)) {
      if (value === undefined || value === false) continue;
      node.setAttribute(name, value === true ? '' : String(value));
    }
  }
  for (const child of children) node.append(child);
  return node;
}

/** A button (never a form's submit button) with a class list, a text and attributes. */
export function button(cls: string, text?: string, attrs: Attrs = {}): HTMLButtonElement {
  return el('button', cls, { ...attrs, type: 'button' }, text === undefined ? [] : [text]);
}

/** The one root element of the page, looked up at first use and again once it left the document. */
let rootElement: HTMLElement | null = null;

export function appRoot(): HTMLElement {
  if (!rootElement || !rootElement.isConnected) {
    rootElement = document.getElementById('app');
    if (!rootElement) {
      rootElement = el('div', undefined, { id: 'app' });
      document.body.append(rootElement);
    }
  }
  return rootElement;
}

/** Replaces the whole content of the root element. */
export function replaceRoot(...nodes: Node[]): void {
  appRoot().replaceChildren(...nodes);
}

/**
 * The text a screen shows for a failed request: "Error: " followed by the message, whatever kind
 * of error it is (a network failure raises a TypeError, an unreadable answer a SyntaxError).
 */
export function errorText(err: unknown): string {
  return tr('error.line', { message: err instanceof Error ? err.message : String(err) });
}
