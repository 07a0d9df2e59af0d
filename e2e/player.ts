/**
 * What a player does and what a test reads, written once over the driver-neutral `Tab`
 * (tab.ts): the journeys call these through journey.ts, the Chromium page tests through
 * harness.ts (their page seen as a tab, chromiumTab.ts).
 */
import { newCredentials, promoteAdmin, promotedAtRegistration, signUp, type Credentials } from './service';
import { DEFAULT_TIMEOUT, displayedSource, pollUntil, type Tab } from './tab';

/** Where a file's client is and how its players sign in. */
export interface ClientPlace {
  /** The client's address in this engine, with the file's switches. */
  appUrl: string;
  /** The game service's address. */
  serviceUrl: string;
  /** A small file of the client's origin, where local storage can be written before the client first loads. */
  storagePage: string;
  /** Through REST (the default) or through the registration and company screens. */
  signIn: 'api' | 'screens';
}

/** Waits until `selector` matches a displayed element. */
export async function waitFor(tab: Tab, selector: string, timeout = DEFAULT_TIMEOUT): Promise<void> {
  await pollUntil(() => tab.evaluate<boolean>(displayedSource(selector)), `"${selector}" to be displayed`, timeout);
}

/** Opens the client and waits for the sign-in screen (or whatever the client shows first). */
export async function openApp(tab: Tab, appUrl: string): Promise<void> {
  await tab.goto(appUrl);
  await waitFor(tab, '.login-screen, .main-layout');
}

/** Fills the registration tab and submits it; does not wait for the outcome. */
export async function submitRegistration(tab: Tab, creds: Pick<Credentials, 'username' | 'email' | 'password'>, confirm = creds.password): Promise<void> {
  await tab.click('.login-tab[data-tab="register"]');
  await tab.fill('#reg-username', creds.username);
  await tab.fill('#reg-email', creds.email);
  await tab.fill('#reg-pass', creds.password);
  await tab.fill('#reg-pass2', confirm);
  await tab.click('#btn-register');
}

/**
 * A new player with a company, signed in, on the main layout: through REST with the token in
 * local storage before the client's first load, or through the registration and company
 * screens (`signIn: 'screens'`), where a name the service was told to make administrator is
 * promoted once registered. Returns the credentials.
 */
export async function registerAndFound(tab: Tab, place: ClientPlace, overrides: Partial<Credentials> = {}): Promise<Credentials> {
  const creds = newCredentials(overrides);
  if (place.signIn === 'api') {
    const token = await signUp(place.serviceUrl, creds);
    await tab.goto(place.storagePage);
    await tab.evaluate((t) => localStorage.setItem('vx_token', t), token);
    await tab.goto(place.appUrl);
    await waitFor(tab, '.main-layout');
    return creds;
  }
  await openApp(tab, place.appUrl);
  await submitRegistration(tab, creds);
  await waitFor(tab, '#inp-company');
  const promoted = promotedAtRegistration.get(new URL(place.serviceUrl).origin);
  if (promoted?.names.has(creds.username.toLowerCase())) await promoteAdmin(promoted, creds.username);
  await tab.fill('#inp-company', creds.company);
  await tab.click('#btn-create-company');
  await waitFor(tab, '.main-layout');
  return creds;
}

/** Signs in through the login tab (opening the client at `appUrl` first unless it is null); waits for the main layout. */
export async function login(tab: Tab, appUrl: string | null, creds: Pick<Credentials, 'email' | 'password'>): Promise<void> {
  if (appUrl !== null) await openApp(tab, appUrl);
  await tab.click('.login-tab[data-tab="login"]');
  await tab.fill('#inp-user', creds.email);
  await tab.fill('#inp-pass', creds.password);
  await tab.click('#btn-login');
  await waitFor(tab, '.main-layout');
}

function debugSource(expr: string | ((vx: any) => unknown)): string {
  const body = typeof expr === 'function' ? `(${expr.toString()})(vx)` : `(${expr})`;
  return `(() => { const vx = window.vxDebug; if (!vx) throw new Error('window.vxDebug is missing: not a test build'); return ${body}; })()`;
}

/** Evaluates an expression (or a function of `vx`) over `window.vxDebug` in the page. */
export function debug<T = unknown>(tab: Tab, expr: string | ((vx: any) => T)): Promise<T> {
  return tab.evaluate<T>(debugSource(expr));
}

/** Waits until a `vx` expression is truthy in the page. */
export async function waitForDebug(tab: Tab, expr: string | ((vx: any) => unknown), timeout = DEFAULT_TIMEOUT): Promise<void> {
  await pollUntil(() => tab.evaluate(debugSource(expr)), typeof expr === 'string' ? expr : 'a vxDebug condition', timeout);
}

/**
 * A pixel where the building itself is the nearest thing under the pointer (its lamp halos and
 * arcs carry no facility, and a point the HUD covers is passed over), searched outward from the
 * middle of the marker, as a player aims.
 */
export async function markerPixel(tab: Tab, facilityId: string): Promise<{ x: number; y: number }> {
  const id = JSON.stringify(facilityId);
  const at = await debug<{ x: number; y: number } | null>(
    tab,
    `(() => {
      const centre = vx.surface.markerScreenPoint(${id});
      const camera = vx.RenderContext.camera;
      const rect = vx.RenderContext.renderer.domElement.getBoundingClientRect();
      const caster = vx.SurfaceState.ghostRaycaster;
      const markers = [...vx.SurfaceState.facilityMarkers.values()];
      const ndc = vx.pointerNDC.clone();
      for (let r = 0; r <= 60; r += 3) {
        for (let a = 0; a < 16; a++) {
          const x = centre.x + r * Math.cos((a * Math.PI) / 8);
          const y = centre.y + r * Math.sin((a * Math.PI) / 8);
          if (document.elementFromPoint(x, y)?.tagName !== 'CANVAS') continue;
          ndc.set(((x - rect.left) / rect.width) * 2 - 1, -((y - rect.top) / rect.height) * 2 + 1);
          caster.setFromCamera(ndc, camera);
          const hit = caster.intersectObjects(markers, true)[0];
          if (hit && hit.object.userData.facilityId === ${id}) return { x: Math.round(x), y: Math.round(y) };
          if (r === 0) break;
        }
      }
      return null;
    })()`,
  );
  if (!at) throw new Error('the mining building is nowhere under the pointer');
  return at;
}
