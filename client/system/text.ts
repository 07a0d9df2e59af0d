// Escaping for text that has to go into markup. The client builds its elements as DOM nodes
// (core/dom.ts), whose texts need none. The ampersand goes first so the other replacements are
// not escaped twice.
export function escapeHtml(text: string): string {
  return String(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}
