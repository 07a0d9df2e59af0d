// How the game service's English error texts reach the player: each rule names a kind of refusal,
// the pattern that recognises it and the French message shown instead. The client shows the
// message of the first rule whose pattern matches; a text no rule matches is shown as it is (the
// service's French field checks and limits). The service's tests check every refusal against
// this same table, so a refusal always lands on the rule meant for it.

export type ErrorRuleName = 'credits' | 'notFound' | 'unauthorized' | 'forbidden' | 'exists' | 'invalid' | 'tech' | 'slot' | 'route';

export interface ErrorRule {
  name: ErrorRuleName;
  pattern: RegExp;
  message: (text: string) => string;
}

export const ErrorRules: readonly ErrorRule[] = [
  {
    name: 'credits',
    pattern: /insufficient credits/i,
    message: (text) => {
      const need = /need\s+(\d+)/i.exec(text);
      return need ? `Crédits insuffisants (${need[1]} nécessaires)` : 'Crédits insuffisants';
    },
  },
  { name: 'notFound', pattern: /not found/i, message: () => 'Ressource introuvable' },
  { name: 'unauthorized', pattern: /unauthorized|not authenticated/i, message: () => 'Non authentifié — reconnecte-toi' },
  { name: 'forbidden', pattern: /forbidden|not allowed/i, message: () => 'Action non autorisée' },
  { name: 'exists', pattern: /already exists/i, message: () => 'Existe déjà' },
  { name: 'invalid', pattern: /invalid/i, message: () => 'Données invalides' },
  { name: 'tech', pattern: /tech.*required|requires.*tech/i, message: () => 'Technologie requise non débloquée' },
  { name: 'slot', pattern: /slot.*full|no.*slot/i, message: () => 'Aucun emplacement disponible' },
  { name: 'route', pattern: /no.*route|route.*not/i, message: () => 'Route introuvable' },
];

/** The rule an error text falls under (the first that matches), or null when it is shown as it is. */
export function errorRuleOf(text: string): ErrorRule | null {
  return ErrorRules.find((rule) => rule.pattern.test(text)) ?? null;
}

/** The French message the player sees for an error text of the game service. */
export function playerErrorMessage(text: string): string {
  const rule = errorRuleOf(text);
  return rule ? rule.message(text) : text;
}
