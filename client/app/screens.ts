// The two screens before the game: sign-in (log in, create an account, log in and join an
// empire) and company setup. Both replace the root's whole content.
import { createCompany, joinCoop, loginRequest, registerRequest } from '../core/api';
import { button as plainButton, el, errorText, replaceRoot } from '../core/dom';
import { currentLocale, localeOptions, setLocale, tr } from '../core/locale';

export type SignInTab = 'login' | 'register' | 'join';

/** Where the screens lead once the service said yes; the page start sets them. */
export interface ScreenCallbacks {
  /** Signed in (or signed in and joined an empire): company setup or the game. */
  onSignedIn: () => void | Promise<void>;
  /** The company was founded: the game. */
  onCompanyFounded: () => void | Promise<void>;
}

const screenCallbacks: ScreenCallbacks = { onSignedIn: () => {}, onCompanyFounded: () => {} };

export function setScreenCallbacks(callbacks: Partial<ScreenCallbacks>): void {
  Object.assign(screenCallbacks, callbacks);
}

/**
 * Goes on to the game; when it cannot be loaded (its script did not arrive), the screen stays
 * and says so, and the player may try again.
 */
async function onward(next: () => void | Promise<void>, showError: (text: string) => void): Promise<void> {
  try {
    await next();
  } catch (error) {
    console.error('[VX] the game could not be loaded:', error);
    showError(tr('signin.gameUnavailable'));
  }
}

const TABS: { tab: SignInTab; label: string }[] = [
  { tab: 'login', label: 'signin.tabLogin' },
  { tab: 'register', label: 'signin.tabRegister' },
  { tab: 'join', label: 'signin.tabJoin' },
];

const EMAIL_PLACEHOLDER = (): string => tr('signin.emailPlaceholder');
const PASSWORD_PLACEHOLDER = '••••••••';

interface FieldSpec {
  id: string;
  type: 'text' | 'email' | 'password';
  label: string;
  placeholder?: string;
  autocomplete: string;
  maxLength?: number;
}

function field(spec: FieldSpec): HTMLDivElement {
  const input = el('input', undefined, {
    id: spec.id,
    type: spec.type,
    placeholder: spec.placeholder,
    autocomplete: spec.autocomplete,
    maxlength: spec.maxLength,
  });
  return el('div', 'form-group', undefined, [el('label', 'form-label', { for: spec.id }, [spec.label]), input]);
}

function section(id: string, children: Node[]): HTMLDivElement {
  return el('div', 'login-form-section', { id }, children);
}

function button(id: string, label: string): HTMLButtonElement {
  return plainButton('btn-login', label, { id });
}

function input(root: ParentNode, id: string): HTMLInputElement {
  return root.querySelector<HTMLInputElement>(`#${id}`)!;
}

/** "Il manque : e-mail, mot de passe." for the fields left empty, or null when all are filled. */
export function missingFields(fields: readonly [labelKey: string, value: string][]): string | null {
  const missing = fields.filter(([, value]) => !value).map(([key]) => tr(key));
  return missing.length === 0 ? null : tr('signin.missing', { fields: missing.join(', ') });
}

/** The longest company name the service keeps. */
export const COMPANY_NAME_MAX = 60;

function onEnter(target: HTMLInputElement, btn: HTMLButtonElement): void {
  target.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      btn.click();
    }
  });
}

function signInMarkup(): HTMLDivElement {
  const select = el('select', undefined, { id: 'sel-locale-login' });
  // fixed markup of two options, no outside text in it
  select.innerHTML = localeOptions(currentLocale());
  const locale = el('div', 'login-locale', undefined, [el('label', 'form-label', { for: 'sel-locale-login' }, [tr('signin.lang')]), select]);

  const tabs = el(
    'div',
    'login-tabs',
    undefined,
    TABS.map(({ tab, label }) => el('button', 'login-tab', { type: 'button', 'data-tab': tab }, [tr(label)])),
  );

  const login = section('form-login', [
    field({ id: 'inp-user', type: 'email', label: tr('email'), placeholder: EMAIL_PLACEHOLDER(), autocomplete: 'email' }),
    field({ id: 'inp-pass', type: 'password', label: tr('password'), placeholder: PASSWORD_PLACEHOLDER, autocomplete: 'current-password' }),
    button('btn-login', tr('login')),
  ]);
  const register = section('form-register', [
    field({ id: 'reg-username', type: 'text', label: tr('signin.username'), placeholder: tr('signin.usernamePlaceholder'), autocomplete: 'username' }),
    field({ id: 'reg-email', type: 'email', label: tr('email'), placeholder: EMAIL_PLACEHOLDER(), autocomplete: 'email' }),
    field({ id: 'reg-pass', type: 'password', label: tr('password'), placeholder: PASSWORD_PLACEHOLDER, autocomplete: 'new-password' }),
    field({ id: 'reg-pass2', type: 'password', label: tr('signin.confirmPassword'), placeholder: PASSWORD_PLACEHOLDER, autocomplete: 'new-password' }),
    button('btn-register', tr('signin.register')),
  ]);
  const join = section('form-join', [
    el('div', 'login-hint', undefined, [tr('signin.joinHint')]),
    field({ id: 'join-email', type: 'email', label: tr('email'), placeholder: EMAIL_PLACEHOLDER(), autocomplete: 'email' }),
    field({ id: 'join-pass', type: 'password', label: tr('password'), placeholder: PASSWORD_PLACEHOLDER, autocomplete: 'current-password' }),
    field({ id: 'join-token', type: 'text', label: tr('signin.inviteCode'), placeholder: tr('signin.inviteCodePlaceholder'), autocomplete: 'off' }),
    button('btn-join', tr('signin.join')),
  ]);
  register.hidden = true;
  join.hidden = true;

  const box = el('div', 'panel clip-cut login-box', undefined, [
    locale,
    el('div', 'login-title', undefined, ['Vexmoor']),
    el('div', 'login-subtitle', undefined, [tr('signin.subtitle')]),
    tabs,
    login,
    register,
    join,
    el('div', 'login-error', { id: 'login-error' }),
  ]);
  return el('div', 'login-screen', undefined, [box]);
}

/** Writes the sign-in screen, opened on the given tab. */
export function showSignIn(tab: SignInTab = 'login'): void {
  const screen = signInMarkup();
  const errorLine = screen.querySelector<HTMLDivElement>('#login-error')!;
  const forms: Record<SignInTab, HTMLElement> = {
    login: screen.querySelector('#form-login')!,
    register: screen.querySelector('#form-register')!,
    join: screen.querySelector('#form-join')!,
  };
  const tabButtons = Array.from(screen.querySelectorAll<HTMLButtonElement>('.login-tab'));
  let currentTab: SignInTab = tab;

  const switchTab = (next: SignInTab): void => {
    currentTab = next;
    for (const [name, form] of Object.entries(forms)) form.hidden = name !== next;
    for (const b of tabButtons) b.classList.toggle('active', b.dataset.tab === next);
    errorLine.textContent = '';
  };
  const showError = (text: string): void => {
    errorLine.textContent = text;
  };

  for (const b of tabButtons) b.addEventListener('click', () => switchTab(b.dataset.tab as SignInTab));

  const select = screen.querySelector<HTMLSelectElement>('#sel-locale-login')!;
  select.addEventListener('change', () => {
    const value = select.value;
    if (value !== 'fr' && value !== 'en') return;
    setLocale(value);
    showSignIn(currentTab);
  });

  const btnLogin = screen.querySelector<HTMLButtonElement>('#btn-login')!;
  btnLogin.addEventListener('click', async () => {
    const email = input(screen, 'inp-user').value.trim();
    const password = input(screen, 'inp-pass').value;
    const missing = missingFields([
      ['signin.field.email', email],
      ['signin.field.password', password],
    ]);
    if (missing) return showError(missing);
    try {
      await loginRequest(email, password);
    } catch (err) {
      showError(errorText(err));
      return;
    }
    await onward(screenCallbacks.onSignedIn, showError);
  });
  onEnter(input(screen, 'inp-pass'), btnLogin);

  const btnRegister = screen.querySelector<HTMLButtonElement>('#btn-register')!;
  btnRegister.addEventListener('click', async () => {
    const username = input(screen, 'reg-username').value.trim();
    const email = input(screen, 'reg-email').value.trim();
    const password = input(screen, 'reg-pass').value;
    const confirm = input(screen, 'reg-pass2').value;
    const missing = missingFields([
      ['signin.field.username', username],
      ['signin.field.email', email],
      ['signin.field.password', password],
    ]);
    if (missing) return showError(missing);
    if (password !== confirm) return showError(tr('signin.passwordMismatch'));
    try {
      await registerRequest(username, email, password);
    } catch (err) {
      showError(errorText(err));
      return;
    }
    showCompanySetup();
  });
  onEnter(input(screen, 'reg-pass2'), btnRegister);

  const btnJoin = screen.querySelector<HTMLButtonElement>('#btn-join')!;
  btnJoin.addEventListener('click', async () => {
    const email = input(screen, 'join-email').value.trim();
    const password = input(screen, 'join-pass').value;
    const code = input(screen, 'join-token').value.trim();
    const missing = missingFields([
      ['signin.field.email', email],
      ['signin.field.password', password],
      ['signin.field.inviteCode', code],
    ]);
    if (missing) return showError(missing);
    try {
      await loginRequest(email, password);
      await joinCoop(code);
    } catch (err) {
      showError(errorText(err));
      return;
    }
    await onward(screenCallbacks.onSignedIn, showError);
  });

  switchTab(tab);
  replaceRoot(screen);
}

/** Writes the company setup screen: the new player names their company. */
export function showCompanySetup(): void {
  const btn = button('btn-create-company', tr('setup.found'));
  const errorLine = el('div', 'login-error', { id: 'setup-error' });
  const box = el('div', 'panel clip-cut login-box', undefined, [
    el('div', 'login-title', undefined, ['Vexmoor']),
    el('div', 'login-subtitle', undefined, [tr('setup.subtitle')]),
    field({ id: 'inp-company', type: 'text', label: tr('setup.companyName'), placeholder: tr('setup.companyPlaceholder'), autocomplete: 'off' }),
    btn,
    errorLine,
  ]);
  const screen = el('div', 'login-screen', undefined, [box]);
  const nameInput = input(screen, 'inp-company');
  // A name past the limit is not cut without a word: the player reads the limit and shortens it.
  const tooLong = (): string | null => {
    const length = Array.from(nameInput.value.trim()).length;
    return length > COMPANY_NAME_MAX ? tr('setup.nameTooLong', { max: COMPANY_NAME_MAX, length }) : null;
  };
  nameInput.addEventListener('input', () => {
    errorLine.textContent = tooLong() ?? '';
  });

  btn.addEventListener('click', async () => {
    const name = nameInput.value.trim();
    if (!name) {
      errorLine.textContent = tr('setup.nameMissing');
      return;
    }
    const refusal = tooLong();
    if (refusal) {
      errorLine.textContent = refusal;
      return;
    }
    btn.disabled = true;
    try {
      await createCompany(name);
    } catch (err) {
      errorLine.textContent = errorText(err);
      btn.disabled = false;
      return;
    }
    await onward(screenCallbacks.onCompanyFounded, (text) => {
      errorLine.textContent = text;
      btn.disabled = false;
    });
  });
  onEnter(nameInput, btn);

  replaceRoot(screen);
}
