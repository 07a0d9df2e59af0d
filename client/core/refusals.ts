// The game service writes the refusals a player can act on in French ("Le mot de passe doit
// contenir au moins 8 caractères", "Trop de tentatives, réessayez dans 12 s"). In English they are
// read back against the French texts of the dictionary and written in English; a sentence the
// dictionary does not know stays as the service wrote it.
import { Dictionary, tr } from './locale';

const escape = (text: string): string => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

interface Template {
  key: string;
  pattern: RegExp;
  names: string[];
}

/** The French text of a key as a pattern whose placeholders catch what the service put there. */
function template(key: string): Template {
  const names: string[] = [];
  const source = Dictionary.fr[key]
    .split(/(\{\w+\})/)
    .map((part) => {
      const name = /^\{(\w+)\}$/.exec(part);
      if (!name) return escape(part);
      names.push(name[1]);
      return '(.+?)';
    })
    .join('');
  return { key, pattern: new RegExp(`^${source}$`), names };
}

let cache: { whole: Template[]; fields: string[]; checks: Template[] } | null = null;

function templates(): NonNullable<typeof cache> {
  if (cache) return cache;
  const keys = Object.keys(Dictionary.fr);
  cache = {
    whole: keys.filter((k) => k.startsWith('refusal.')).map(template),
    fields: keys.filter((k) => k.startsWith('field.')),
    checks: keys.filter((k) => k.startsWith('check.')).map(template),
  };
  return cache;
}

function filled(t: Template, match: RegExpExecArray): string {
  return tr(t.key, Object.fromEntries(t.names.map((name, i) => [name, match[i + 1]])));
}

const capitalise = (text: string): string => text.charAt(0).toUpperCase() + text.slice(1);

function sentence(text: string): string {
  const { whole, fields, checks } = templates();
  for (const t of whole) {
    const match = t.pattern.exec(text);
    if (match) return filled(t, match);
  }
  const lower = text.charAt(0).toLowerCase() + text.slice(1);
  for (const field of fields) {
    const label = `${Dictionary.fr[field]} `;
    if (!lower.startsWith(label)) continue;
    const rest = lower.slice(label.length);
    for (const t of checks) {
      const match = t.pattern.exec(rest);
      if (match) return capitalise(`${tr(field)} ${filled(t, match)}`);
    }
  }
  return text;
}

/** The refusal in the player's language: French as the service wrote it, else sentence by sentence. */
export function refusalText(text: string, locale: 'fr' | 'en'): string {
  if (locale === 'fr') return text;
  return text
    .split(' ; ')
    .map((part) => sentence(part))
    .join(' ; ');
}
