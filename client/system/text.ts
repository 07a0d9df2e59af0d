// Escaping for the rare text that has to go into markup (the admin tools build some of theirs
// that way). The ampersand goes first so the other replacements are not escaped twice.
export function escapeHtml(text: string): string {
  return String(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}
