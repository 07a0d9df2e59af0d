// Refusals the player can act on, in French: a schema failure becomes one sentence per faulty
// field ("Le mot de passe doit contenir au moins 8 caractères"). The sentences name fields by
// their French label and never repeat what was sent. They also stay clear of the English words
// the client turns into its own generic messages, so the client shows them as they are.

/** The part of an Ajv error that the texts are made from. */
export interface SchemaIssue {
  keyword: string;
  instancePath: string;
  params: Record<string, unknown>;
}

const labels: Record<string, string> = {
  username: 'le pseudo',
  email: "l'adresse e-mail",
  password: 'le mot de passe',
  name: 'le nom de la company',
  facilityType: 'le type de bâtiment',
  phi: "l'angle phi",
  theta: "l'angle theta",
  fromFacilityId: 'le bâtiment de départ',
  toFacilityId: "le bâtiment d'arrivée",
  modules: 'la liste des modules',
  moduleType: 'le type de module',
  x: 'la case x',
  z: 'la case z',
  level: 'le niveau',
  direction: 'la direction',
  resetCreditsTo: 'le solde de crédits',
  wipeActionLog: "le choix d'effacer le journal",
  planetId: "l'identifiant de planète",
  facilityId: "l'identifiant de bâtiment",
  warehouseId: "l'identifiant d'entrepôt",
  techId: "l'identifiant de technologie",
  routeId: "l'identifiant de ligne",
  code: "le code d'invitation",
  resource: 'la ressource',
  region: 'la région',
};

/** Every field label, for the tests that check the texts against the client's error rules. */
export const fieldLabels: readonly string[] = Object.values(labels);

const wholeOf: Record<string, string> = {
  body: 'le contenu de la requête',
  querystring: "l'adresse",
  params: "l'adresse",
};

const capitalise = (text: string): string => text.charAt(0).toUpperCase() + text.slice(1);

/** A schema bound as a French number; whole multiples of π by name (π, 2π, −2π). */
function frenchNumber(value: unknown): string {
  if (typeof value !== 'number') return String(value);
  const turns = value / Math.PI;
  const k = Math.round(turns);
  if (k !== 0 && Math.abs(turns - k) < 1e-9 && Math.abs(k) <= 8) return `${k < 0 ? '−' : ''}${Math.abs(k) === 1 ? '' : Math.abs(k)}π`;
  return String(value).replace('-', '−').replace('.', ',');
}

const typeNames: Record<string, string> = {
  string: 'un texte',
  number: 'un nombre',
  integer: 'un nombre entier',
  boolean: 'vrai ou faux',
  array: 'une liste',
  object: 'un objet',
  null: 'vide',
};

// Fields whose pattern is better said in words.
const patternTexts: Record<string, string> = {
  username: 'doit compter de 3 à 32 caractères : lettres (accents compris), chiffres, _ ou -',
  email: 'doit avoir la forme nom@domaine.fr',
};

function predicate(issue: SchemaIssue, field: string): string {
  const p = issue.params;
  switch (issue.keyword) {
    case 'required':
      return 'est obligatoire';
    case 'type': {
      const first = String(p.type ?? '').split(',')[0];
      return `doit être ${typeNames[first] ?? 'du bon type'}`;
    }
    case 'minLength':
      return p.limit === 1 ? 'ne doit pas être vide' : `doit contenir au moins ${frenchNumber(p.limit)} caractères`;
    case 'maxLength':
      return `doit contenir au plus ${frenchNumber(p.limit)} caractères`;
    case 'pattern':
      return Object.hasOwn(patternTexts, field) ? patternTexts[field] : "n'a pas la forme attendue";
    case 'minimum':
      return `doit être au moins ${frenchNumber(p.limit)}`;
    case 'exclusiveMinimum':
      return `doit être supérieur à ${frenchNumber(p.limit)}`;
    case 'maximum':
      return `doit être au plus ${frenchNumber(p.limit)}`;
    case 'exclusiveMaximum':
      return `doit être inférieur à ${frenchNumber(p.limit)}`;
    case 'enum':
      return Array.isArray(p.allowedValues) ? `doit être l'une de ces valeurs : ${p.allowedValues.join(', ')}` : "n'est pas une valeur permise";
    case 'maxItems':
      return `doit compter au plus ${frenchNumber(p.limit)} éléments`;
    case 'minItems':
      return `doit compter au moins ${frenchNumber(p.limit)} éléments`;
    default:
      return "n'est pas accepté";
  }
}

/** One sentence for one schema failure, with the field it concerns (for merging). */
export function issueText(issue: SchemaIssue, context = 'body'): { field: string; text: string } {
  if (issue.keyword === 'additionalProperties') {
    const text = context === 'body' ? 'La requête contient un champ inconnu' : "L'adresse contient un paramètre inconnu";
    return { field: `${issue.instancePath}/*`, text };
  }
  const parts = issue.instancePath.split('/').filter((s) => s !== '');
  if (issue.keyword === 'required' && typeof issue.params.missingProperty === 'string') parts.push(issue.params.missingProperty);
  const fieldPath = parts.join('/');
  const field = [...parts].reverse().find((s) => !/^\d+$/.test(s)) ?? '';
  // A module of the interior list is named by its place in the list, counted from 1.
  const index = parts.length >= 2 && parts[0] === 'modules' && /^\d+$/.test(parts[1]) ? Number(parts[1]) + 1 : null;
  const label = parts.length === 0 ? (wholeOf[context] ?? wholeOf.body) : Object.hasOwn(labels, field) ? labels[field] : 'un champ';
  const sentence = `${label} ${predicate(issue, field)}`;
  if (index !== null && parts.length > 2) return { field: fieldPath, text: `Module ${index} : ${sentence}` };
  if (index !== null) return { field: fieldPath, text: `Le module ${index} ${predicate(issue, field)}` };
  return { field: fieldPath, text: capitalise(sentence) };
}

/** The refusal text of a failed schema check: the first problem of each field, at most three, in order. */
export function validationText(issues: readonly SchemaIssue[] | undefined, context = 'body'): string {
  const seen = new Set<string>();
  const texts: string[] = [];
  for (const issue of issues ?? []) {
    const { field, text } = issueText(issue, context);
    if (seen.has(field)) continue;
    seen.add(field);
    texts.push(text);
    if (texts.length === 3) break;
  }
  return texts.length > 0 ? texts.join(' ; ') : capitalise(`${wholeOf[context] ?? wholeOf.body} n'est pas accepté`);
}

/** The answer to a request over its rate limit. */
export function tooManyText(seconds: number): string {
  return `Trop de tentatives, réessayez dans ${Math.max(1, Math.ceil(seconds))} s`;
}
