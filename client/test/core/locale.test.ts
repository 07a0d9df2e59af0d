// Locale start, lookup with fallbacks and placeholders, and the selector's options.
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { Dictionary, currentLocale, initLocale, localeOptions, onLocaleChange, setLocale, tr } from '../../core/locale';

beforeEach(() => {
  localStorage.clear();
  initLocale();
});

describe('locale start', () => {
  test.each([
    { stored: null, locale: 'fr' },
    { stored: '', locale: 'fr' },
    { stored: 'de', locale: 'fr' },
    { stored: 'EN', locale: 'fr' },
    { stored: 'en', locale: 'en' },
    { stored: 'fr', locale: 'fr' },
  ])('stored $stored starts in $locale and the store is left as it was', ({ stored, locale }) => {
    if (stored !== null) localStorage.setItem('vx_locale', stored);
    expect(initLocale()).toBe(locale);
    expect(currentLocale()).toBe(locale);
    expect(localStorage.getItem('vx_locale')).toBe(stored);
  });

  test('setLocale takes effect at once and survives the next page load', () => {
    expect(tr('password')).toBe('Mot de passe');
    setLocale('en');
    expect(tr('password')).toBe('Password');
    expect(localStorage.getItem('vx_locale')).toBe('en');
    initLocale();
    expect(currentLocale()).toBe('en');
  });
});

describe('tr', () => {
  test('every key has a text in both languages, with the same placeholders', () => {
    const placeholders = (text: string): string[] => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    expect(Object.keys(Dictionary.fr).sort()).toEqual(Object.keys(Dictionary.en).sort());
    const faults: string[] = [];
    for (const key of Object.keys(Dictionary.fr)) {
      const fr = Dictionary.fr[key];
      const en = Dictionary.en[key];
      if (typeof fr !== 'string' || fr.trim() === '') faults.push(`${key}: no French text`);
      if (typeof en !== 'string' || en.trim() === '') faults.push(`${key}: no English text`);
      else if (placeholders(fr).join() !== placeholders(en).join()) faults.push(`${key}: {${placeholders(fr)}} against {${placeholders(en)}}`);
    }
    expect(faults).toEqual([]);
  });

  test('a key missing in the active locale falls back to English, then to the key', () => {
    const fr = Dictionary.fr as Record<string, string>;
    const saved = fr.logout;
    delete fr.logout;
    try {
      expect(tr('logout')).toBe('Logout');
    } finally {
      fr.logout = saved;
    }
    expect(tr('noSuchKey')).toBe('noSuchKey');
    expect(tr('toString')).toBe('toString');
  });

  test.each([
    { name: 'without parameters placeholders stay', key: 'buildFailed', params: undefined, text: 'Échec construction : {error}' },
    { name: 'a given parameter is filled', key: 'buildFailed', params: { error: 'boom' }, text: 'Échec construction : boom' },
    { name: 'an absent or null parameter keeps its placeholder', key: 'placedFacility', params: { facility: 'Mine', planet: null, x: 3 }, text: 'Mine placé sur {planet} en 3:{y}' },
    { name: '0 and empty text are inserted', key: 'placedFacility', params: { facility: '', planet: 'Ka', x: 0, y: 0 }, text: ' placé sur Ka en 0:0' },
    { name: 'inserted text is not searched again', key: 'mapError', params: { error: '{error} and {x}', x: 'no' }, text: 'Erreur carte : {error} and {x}' },
    { name: 'several placeholders', key: 'mapHint', params: { rings: 4, planets: 9 }, text: Dictionary.fr.mapHint.replace('{rings}', '4').replace('{planets}', '9') },
  ])('$name', ({ key, params, text }) => {
    expect(tr(key, params)).toBe(text);
  });
});

test('localeOptions marks the given locale as selected, FR first', () => {
  const select = document.createElement('select');
  select.innerHTML = localeOptions('en');
  expect(Array.from(select.options).map((o) => [o.value, o.textContent, o.selected])).toEqual([
    ['fr', 'FR', false],
    ['en', 'EN', true],
  ]);
  select.innerHTML = localeOptions('fr');
  expect(select.value).toBe('fr');
});

describe('a change of language on screen', () => {
  test('texts given by tr are rewritten, typed and foreign texts are kept, listeners run once', () => {
    document.body.innerHTML = '';
    const label = document.createElement('label');
    label.textContent = tr('password');
    const filled = document.createElement('div');
    filled.textContent = tr('buildFailed', { error: 'boom' });
    filled.title = tr('quality');
    const input = document.createElement('input');
    input.placeholder = tr('signin.usernamePlaceholder');
    input.value = 'Mot de passe';
    const foreign = document.createElement('span');
    foreign.textContent = 'Orion Industries';
    document.body.append(label, filled, input, foreign);
    const seen: string[] = [];
    const stop = onLocaleChange((locale) => seen.push(locale));

    setLocale('en');
    expect([label.textContent, filled.textContent, filled.title, input.placeholder]).toEqual([
      'Password',
      'Build failed: boom',
      'Quality',
      'CommanderOrion',
    ]);
    expect([input.value, foreign.textContent]).toEqual(['Mot de passe', 'Orion Industries']);
    setLocale('en');
    setLocale('fr');
    expect([label.textContent, filled.textContent]).toEqual(['Mot de passe', 'Échec construction : boom']);
    expect(seen).toEqual(['en', 'fr']);
    stop();
    setLocale('en');
    expect(seen).toEqual(['en', 'fr']);
  });

  test('a failing listener does not stop the others', () => {
    const seen: string[] = [];
    const stops = [
      onLocaleChange(() => {
        throw new Error('boom');
      }),
      onLocaleChange((locale) => seen.push(locale)),
    ];
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    setLocale('en');
    expect(seen).toEqual(['en']);
    spy.mockRestore();
    stops.forEach((stop) => stop());
  });
});
