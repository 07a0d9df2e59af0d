// The game service's refusals as the player reads them in each language.
import { afterEach, describe, expect, test } from 'vitest';
import { ErrorRules, playerErrorMessage } from '@vexmoor/rules/errors';
import { mapApiError } from '../../core/api';
import { setLocale } from '../../core/locale';

afterEach(() => setLocale('fr'));

describe('service refusals', () => {
  // one text of the service for each rule, as the service's tests send them
  const samples: Record<string, string> = {
    credits: 'insufficient credits: need 250',
    notFound: 'facility not found',
    unauthorized: 'unauthorized',
    forbidden: 'forbidden: the warehouse still serves facilities on this planet',
    exists: 'company already exists',
    invalid: 'invalid email or password',
    tech: 'tech required: basic_transport',
    slot: 'no free slot',
    route: 'no such route',
  };

  test('every rule reads in French exactly as the rules write it, and in English otherwise', () => {
    for (const rule of ErrorRules) {
      const text = samples[rule.name];
      expect(text, rule.name).toBeDefined();
      setLocale('fr');
      const french = mapApiError(text);
      expect(french).toBe(playerErrorMessage(text));
      setLocale('en');
      const english = mapApiError(text);
      expect(english, rule.name).not.toBe(french);
      expect(english, rule.name).not.toMatch(/[éèàç]/);
    }
    setLocale('en');
    expect(mapApiError('insufficient credits: need 250')).toBe('Not enough credits (250 needed)');
    expect(mapApiError('insufficient credits')).toBe('Not enough credits');
  });

  test.each([
    ['Trop de tentatives, réessayez dans 42 s', 'Too many attempts, try again in 42 s'],
    ['Le mot de passe doit contenir au moins 8 caractères', 'The password must be at least 8 characters long'],
    [
      "Le pseudo doit compter de 3 à 32 caractères : lettres (accents compris), chiffres, _ ou - ; L'adresse e-mail est obligatoire",
      'The username must be 3 to 32 characters: letters (accents included), digits, _ or - ; The email address is required',
    ],
    ['Le nom de la company doit compter de 1 à 60 caractères', 'The company name must be 1 to 60 characters long'],
    ['E-mail ou mot de passe incorrect', 'Wrong e-mail or password'],
    ["Trop d'invitations en cours (20 au plus) : attendez qu'une expire", 'Too many open invitations (at most 20): wait for one to expire'],
    // a sentence the dictionary does not know stays as the service wrote it, the others are read
    ['Module 3 : la case est hors du sol ; Le mot de passe est obligatoire', 'Module 3 : la case est hors du sol ; The password is required'],
    ['', ''],
  ])('%s', (french, english) => {
    setLocale('fr');
    expect(mapApiError(french)).toBe(french);
    setLocale('en');
    expect(mapApiError(french)).toBe(english);
  });
});
