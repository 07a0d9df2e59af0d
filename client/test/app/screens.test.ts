// Sign-in and company setup screens against a scripted service (fetch replaced).
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import * as api from '../../core/api';
import { setScreenCallbacks, showCompanySetup, showSignIn } from '../../app/screens';

const enterGame = vi.fn(async () => {});
const showMainLayout = vi.fn();
setScreenCallbacks({ onSignedIn: enterGame, onCompanyFounded: showMainLayout });
import { initLocale } from '../../core/locale';

let answers: Record<string, { status: number; body: string; gate?: Promise<void> }>;
let requests: string[];

beforeEach(() => {
  vi.clearAllMocks();
  requests = [];
  answers = {};
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init?: RequestInit) => {
      const path = String(url).replace(/^\/api/, '');
      requests.push(`${init?.method ?? 'GET'} ${path}`);
      const a = answers[path] ?? { status: 200, body: '{}' };
      await a.gate;
      return new Response(a.body, { status: a.status });
    }),
  );
  localStorage.clear();
  initLocale();
  api.initApi({ desktopHost: false });
  document.body.innerHTML = '<div id="app"></div>';
});

afterEach(() => vi.unstubAllGlobals());

const $ = <T extends HTMLElement = HTMLInputElement>(id: string) => document.getElementById(id) as T;
const type = (id: string, value: string) => {
  $(id).value = value;
};
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('sign-in screen', () => {
  test('service text with markup is shown as text in the error line', async () => {
    answers['/auth/login'] = { status: 400, body: JSON.stringify({ error: '<img src=x onerror=alert(1)> nope' }) };
    showSignIn();
    type('inp-user', '  pilot@example.test  ');
    type('inp-pass', ' pw ');
    $('inp-pass').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await settle();
    expect(JSON.parse((vi.mocked(fetch).mock.calls[0][1] as RequestInit).body as string)).toEqual({ email: 'pilot@example.test', password: ' pw ' });
    expect($('login-error').textContent).toBe('Error: <img src=x onerror=alert(1)> nope');
    expect(document.querySelector('#app img')).toBeNull();
    expect(enterGame).not.toHaveBeenCalled();
  });

  test('a successful login keeps the token and enters the game', async () => {
    answers['/auth/login'] = { status: 200, body: JSON.stringify({ accessToken: 'fresh' }) };
    showSignIn('login');
    type('inp-user', 'a@b.c');
    type('inp-pass', 'pw');
    $<HTMLButtonElement>('btn-login').click();
    await settle();
    expect(localStorage.getItem('vx_token')).toBe('fresh');
    expect(enterGame).toHaveBeenCalledTimes(1);
  });

  test('a join whose code is refused keeps the token, stays on the tab and does not enter the game', async () => {
    answers['/auth/login'] = { status: 200, body: JSON.stringify({ accessToken: 'kept' }) };
    answers['/coop/join/bad%20code'] = { status: 404, body: JSON.stringify({ error: 'Invitation not found' }) };
    showSignIn('join');
    type('join-email', 'a@b.c');
    type('join-pass', 'pw');
    type('join-token', ' bad code ');
    $<HTMLButtonElement>('btn-join').click();
    await settle();
    expect(requests).toEqual(['POST /auth/login', 'POST /coop/join/bad%20code']);
    expect($('login-error').textContent).toBe('Error: Ressource introuvable');
    expect($('form-join').hidden).toBe(false);
    expect(localStorage.getItem('vx_token')).toBe('kept');
    expect(enterGame).not.toHaveBeenCalled();
  });

  test('the language switch writes the screen again on the current tab, ignoring other values', () => {
    showSignIn('register');
    const select = $<HTMLSelectElement>('sel-locale-login');
    select.innerHTML += '<option value="de">DE</option>';
    select.value = 'de';
    select.dispatchEvent(new Event('change'));
    expect(localStorage.getItem('vx_locale')).toBeNull();
    select.value = 'en';
    select.dispatchEvent(new Event('change'));
    expect(localStorage.getItem('vx_locale')).toBe('en');
    expect($('form-register').hidden).toBe(false);
    expect(document.querySelector('label[for="reg-pass"]')?.textContent).toBe('Password');
    expect(document.querySelector('.login-tab.active')?.getAttribute('data-tab')).toBe('register');
    expect(document.querySelectorAll('.login-screen')).toHaveLength(1);
  });
});

describe('sign-in screen markup', () => {
  const EMAIL = '@'; // any example address
  const DOTS = '••••••••';
  // per form: [field id, type, label, placeholder (EMAIL: an example address), autofill], then the button
  const forms: Record<string, { fields: [string, string, string, string | null, string | null][]; button: [string, string] }> = {
    'form-login': {
      fields: [
        ['inp-user', 'email', 'Email', EMAIL, 'email'],
        ['inp-pass', 'password', 'Mot de passe', DOTS, 'current-password'],
      ],
      button: ['btn-login', 'Connexion'],
    },
    'form-register': {
      fields: [
        ['reg-username', 'text', 'Pseudo', 'CommandantOrion', 'username'],
        ['reg-email', 'email', 'Email', EMAIL, null],
        ['reg-pass', 'password', 'Mot de passe', DOTS, 'new-password'],
        ['reg-pass2', 'password', 'Confirmer le mot de passe', DOTS, 'new-password'],
      ],
      button: ['btn-register', 'Créer le compte'],
    },
    'form-join': {
      fields: [
        ['join-email', 'email', 'Email', EMAIL, null],
        ['join-pass', 'password', 'Mot de passe', DOTS, 'current-password'],
        ['join-token', 'text', "Code d'invitation", 'ex: abc123xyz', 'off'],
      ],
      button: ['btn-join', 'Se connecter & rejoindre'],
    },
  };

  test.each(Object.entries(forms))('%s holds its fields in order, each labelled in its form-group', (formId, { fields, button }) => {
    showSignIn('login');
    const form = $(formId);
    const inputs = Array.from(form.querySelectorAll('input'));
    expect(inputs.map((i) => i.id)).toEqual(fields.map((f) => f[0]));
    for (const [id, type, label, placeholder, autofill] of fields) {
      const input = $(id);
      expect(input.type).toBe(type);
      expect(input.closest('.form-group')?.querySelector('.form-label')?.textContent).toBe(label);
      expect(document.querySelector(`label[for="${id}"]`)).not.toBeNull();
      if (placeholder === EMAIL) expect(input.placeholder).toContain('@');
      else expect(input.placeholder).toBe(placeholder ?? '');
      if (autofill) expect(input.getAttribute('autocomplete')).toBe(autofill);
    }
    const btn = form.querySelector('button')!;
    expect([btn.id, btn.textContent, btn.className]).toEqual([...button, 'btn-login']);
  });

  test('the order of the box, the tab labels, and the join button written as an ampersand', () => {
    showSignIn('register');
    const box = document.querySelector('.login-screen > .panel.clip-cut.login-box')!;
    expect(Array.from(box.children).map((c) => c.id || c.className)).toEqual([
      'login-locale', 'login-title', 'login-subtitle', 'login-tabs', 'form-login', 'form-register', 'form-join', 'login-error',
    ]);
    expect(Array.from(document.querySelectorAll('.login-tab')).map((t) => [t.getAttribute('data-tab'), t.textContent])).toEqual([
      ['login', 'Connexion'], ['register', 'Créer un compte'], ['join', 'Rejoindre'],
    ]);
    expect(document.querySelector('.login-title')?.textContent).toBe('Vexmoor');
    expect(document.querySelector('.login-subtitle')?.textContent).toBe('Gérez votre empire minier interstellaire');
    expect($('btn-join').innerHTML).toBe('Se connecter &amp; rejoindre');
    expect($<HTMLSelectElement>('sel-locale-login').value).toBe('fr');
    expect(document.querySelector('label[for="sel-locale-login"].form-label')?.textContent).toBe('Lang');
  });
});

describe('sign-in checks before any request', () => {
  // [tab, fields typed, button, error line afterwards ('' = untouched)]
  const cases: [string, Record<string, string>, string, string][] = [
    ['login', { 'inp-user': 'a@b.c', 'inp-pass': '' }, 'btn-login', 'Il manque : mot de passe.'],
    ['login', { 'inp-user': '   ', 'inp-pass': 'pw' }, 'btn-login', 'Il manque : e-mail.'],
    ['login', { 'inp-user': '', 'inp-pass': '' }, 'btn-login', 'Il manque : e-mail, mot de passe.'],
    ['register', { 'reg-username': 'Orion', 'reg-email': 'a@b.c', 'reg-pass': 'pw', 'reg-pass2': '' }, 'btn-register', 'Les mots de passe ne correspondent pas.'],
    ['register', { 'reg-username': '  ', 'reg-email': 'a@b.c', 'reg-pass': 'pw', 'reg-pass2': 'pw' }, 'btn-register', 'Il manque : pseudo.'],
    ['register', { 'reg-username': 'Orion', 'reg-email': 'a@b.c', 'reg-pass': '', 'reg-pass2': '' }, 'btn-register', 'Il manque : mot de passe.'],
    ['register', {}, 'btn-register', 'Il manque : pseudo, e-mail, mot de passe.'],
    ['join', { 'join-email': 'a@b.c', 'join-pass': 'pw', 'join-token': '   ' }, 'btn-join', 'Il manque : code d’invitation.'],
  ];
  test.each(cases)('%s tab with %j: %s shows "%s" and sends nothing', (tab, fields, btn, expected) => {
    showSignIn(tab as 'login' | 'register' | 'join');
    $('login-error').textContent = 'earlier';
    for (const [id, value] of Object.entries(fields)) type(id, value);
    $<HTMLButtonElement>(btn).click();
    expect($('login-error').textContent).toBe(expected);
    expect(requests).toEqual([]);
  });

  test('a tab switch shows only its form, marks only its tab and empties the error line', () => {
    showSignIn('login');
    $('login-error').textContent = 'Error: Ressource introuvable';
    document.querySelector<HTMLButtonElement>('.login-tab[data-tab="join"]')!.click();
    expect(['form-login', 'form-register', 'form-join'].map((id) => $(id).hidden)).toEqual([true, true, false]);
    expect([...document.querySelectorAll('.login-tab.active')].map((b) => b.getAttribute('data-tab'))).toEqual(['join']);
    expect($('login-error').textContent).toBe('');
  });

  test('a network failure says the service is unreachable; an unreadable answer is shown as "Error: " and its message', async () => {
    showSignIn('register');
    vi.mocked(fetch).mockRejectedValueOnce(new TypeError('Failed to fetch'));
    for (const [id, value] of Object.entries({ 'reg-username': 'Orion', 'reg-email': 'a@b.c', 'reg-pass': 'pw', 'reg-pass2': 'pw' })) type(id, value);
    $<HTMLButtonElement>('btn-register').click();
    await settle();
    expect($('login-error').textContent).toBe('Error: Service de jeu injoignable : vérifie la connexion, puis réessaie.');

    answers['/auth/register'] = { status: 200, body: 'not json' };
    $<HTMLButtonElement>('btn-register').click();
    await settle();
    expect($('login-error').textContent).toMatch(/^Error: [^:]/);
    expect($('form-register').hidden).toBe(false);
  });
});

describe("the service's French refusals", () => {
  // What the player typed wrong, or how long to wait, as the service words it: shown as it is.
  const cases: { tab: 'login' | 'register' | 'join'; fields: Record<string, string>; button: string; path: string; status: number; error: string; line: string }[] = [
    {
      tab: 'register',
      fields: { 'reg-username': 'Orion', 'reg-email': 'a@b.c', 'reg-pass': 'court', 'reg-pass2': 'court' },
      button: 'btn-register',
      path: '/auth/register',
      status: 400,
      error: 'Le mot de passe doit contenir au moins 8 caractères',
      line: 'login-error',
    },
    { tab: 'login', fields: { 'inp-user': 'a@b.c', 'inp-pass': 'pw' }, button: 'btn-login', path: '/auth/login', status: 429, error: 'Trop de tentatives, réessayez dans 42 s', line: 'login-error' },
    { tab: 'join', fields: { 'join-email': 'a@b.c', 'join-pass': 'pw', 'join-token': 'code' }, button: 'btn-join', path: '/auth/login', status: 429, error: 'Trop de tentatives, réessayez dans 7 s', line: 'login-error' },
  ];
  test.each(cases)('$tab: $status "$error"', async ({ tab, fields, button, path, status, error, line }) => {
    answers[path] = { status, body: JSON.stringify({ error }) };
    showSignIn(tab);
    for (const [id, value] of Object.entries(fields)) type(id, value);
    $<HTMLButtonElement>(button).click();
    await settle();
    expect($(line).textContent).toBe(`Error: ${error}`);
    expect(enterGame).not.toHaveBeenCalled();
  });

  test('company setup: a name the service refuses', async () => {
    answers['/economy/company'] = { status: 400, body: JSON.stringify({ error: 'Le nom de la company doit compter de 1 à 60 caractères' }) };
    showCompanySetup();
    type('inp-company', 'Orion');
    $<HTMLButtonElement>('btn-create-company').click();
    await settle();
    expect($('setup-error').textContent).toBe('Error: Le nom de la company doit compter de 1 à 60 caractères');
  });
});

describe('company setup', () => {
  test('a name past 60 characters is not cut: the player reads the limit, and nothing is sent', () => {
    showCompanySetup();
    const long = 'Compagnie Interstellaire des Mines et Fonderies de la Ceinture';
    expect(Array.from(long).length).toBe(62);
    type('inp-company', long);
    $('inp-company').dispatchEvent(new Event('input'));
    expect(($('inp-company') as HTMLInputElement).value).toBe(long);
    expect($('setup-error').textContent).toBe('Le nom compte 62 caractères ; 60 au plus : raccourcis-le.');
    $<HTMLButtonElement>('btn-create-company').click();
    expect(requests).toEqual([]);
    type('inp-company', long.slice(0, 60));
    $('inp-company').dispatchEvent(new Event('input'));
    expect($('setup-error').textContent).toBe('');
  });

  test('the button is disabled while the request runs and enabled again after a refusal', async () => {
    let release!: () => void;
    answers['/economy/company'] = { status: 409, body: JSON.stringify({ error: 'Company already exists' }), gate: new Promise<void>((r) => (release = r)) };
    showCompanySetup();
    type('inp-company', '   ');
    $<HTMLButtonElement>('btn-create-company').click();
    expect($('setup-error').textContent).toBe('Entre un nom pour ta company.');
    expect(requests).toEqual([]);

    type('inp-company', '  Orion  ');
    $('inp-company').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect($<HTMLButtonElement>('btn-create-company').disabled).toBe(true);
    $('inp-company').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await settle();
    expect(requests).toEqual(['POST /economy/company']);
    release();
    await settle();
    expect($('setup-error').textContent).toBe('Error: Existe déjà');
    expect($<HTMLButtonElement>('btn-create-company').disabled).toBe(false);
    expect(showMainLayout).not.toHaveBeenCalled();

    answers['/economy/company'] = { status: 200, body: JSON.stringify({ company: { name: 'Orion', credits: 0 } }) };
    $<HTMLButtonElement>('btn-create-company').click();
    await settle();
    expect(showMainLayout).toHaveBeenCalledTimes(1);
  });
});

describe('the game script does not arrive', () => {
  test.each([
    ['signing in', () => {
      answers['/auth/login'] = { status: 200, body: JSON.stringify({ accessToken: 'fresh' }) };
      showSignIn('login');
      type('inp-user', 'a@b.c');
      type('inp-pass', 'pw');
    }, 'btn-login', 'login-error', enterGame],
    ['founding the company', () => {
      answers['/economy/company'] = { status: 200, body: '{}' };
      showCompanySetup();
      type('inp-company', 'Orion');
    }, 'btn-create-company', 'setup-error', showMainLayout],
  ] as const)('%s: the screen stays, says so, and the next click tries again', async (_name, open, button, line, next) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.mocked(next).mockRejectedValueOnce(new Error('Failed to fetch dynamically imported module'));
    open();
    $<HTMLButtonElement>(button).click();
    await settle();
    await settle();
    expect($(line).textContent).toBe("Le jeu n'a pas pu être chargé. Réessayez.");
    expect($<HTMLButtonElement>(button).disabled).toBe(false);
    $<HTMLButtonElement>(button).click();
    await settle();
    await settle();
    expect(next).toHaveBeenCalledTimes(2);
  });
});
