// REST side of the game service: base URL, access token, the one request operation with its
// error messages in the player's language, and one named operation per endpoint.
import { errorRuleOf, playerErrorMessage } from '@vexmoor/rules/errors';
import { noteRest, ServiceUnreachableError } from './connection';
import { currentLocale, tr } from './locale';
import { refusalText } from './refusals';
import type {
  Company,
  CompanyRoute,
  EconomyState,
  Facility,
  Id,
  InteriorModule,
  Invitation,
  PlanetStats,
  PlayerResetReport,
  ResearchState,
  Route,
  ShipRoute,
  SignInAnswer,
  StarSystem,
  GalacticMarket,
  WarehouseInventory,
} from './types';

export const TOKEN_STORAGE_KEY = 'vx_token';

/** Development game service on this machine, used inside the host when no origin is configured. */
export const DEFAULT_DESKTOP_ORIGIN = 'http://localhost:3000';

declare global {
  interface Window {
    __VEXMOOR_HOST__?: unknown;
    vxRuntime?: { apiBaseUrl?: unknown; realtimeOrigin?: unknown };
  }
}

/** True inside the desktop host, whose web view defines its marker global in every page. */
export function detectDesktopHost(win: Window = window): boolean {
  return typeof win.__VEXMOOR_HOST__ !== 'undefined';
}

export const isDesktopHost = typeof window !== 'undefined' && detectDesktopHost(window);

export interface ApiBaseInputs {
  /** `window.vxRuntime` of the page, if any. */
  runtime?: { apiBaseUrl?: unknown } | null;
  /** The build-time API base (empty by default). */
  buildBase?: string;
  desktopHost: boolean;
  /** The build-time desktop origin of the game service. */
  desktopOrigin?: string;
}

function stripOneSlash(text: string): string {
  return text.endsWith('/') ? text.slice(0, -1) : text;
}

/**
 * Test builds only: the browser tests start the game service on a free port, so a test build
 * opened in the desktop host as `index.html?vxService=http://127.0.0.1:PORT` talks to that
 * service instead of the desktop origin it was built with. Only an http(s) origin is taken;
 * release builds never read the address.
 */
export function testServiceOrigin(search: string = typeof location === 'undefined' ? '' : location.search): string | undefined {
  if (!__VX_TEST_BUILD__) return undefined;
  const value = new URLSearchParams(search).get('vxService');
  if (!value) return undefined;
  try {
    const url = new URL(value);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.origin : undefined;
  } catch {
    return undefined;
  }
}

/** The desktop origin this page was configured with: the build setting, or a test build's test service. */
export function configuredDesktopOrigin(): string | undefined {
  return testServiceOrigin() ?? import.meta.env.VITE_DESKTOP_ORIGIN;
}

/** The desktop origin of the game service, trimmed and without its trailing slash. */
export function desktopOrigin(configured: string | undefined = configuredDesktopOrigin()): string {
  const value = (configured ?? '').trim() || DEFAULT_DESKTOP_ORIGIN;
  return stripOneSlash(value);
}

/** The first rule that yields a value wins: runtime override, build setting, host, own origin. */
export function resolveApiBase(inputs?: ApiBaseInputs): string {
  const src: ApiBaseInputs = inputs ?? {
    runtime: typeof window !== 'undefined' ? window.vxRuntime : undefined,
    buildBase: import.meta.env.VITE_API_BASE,
    desktopHost: isDesktopHost,
    desktopOrigin: configuredDesktopOrigin(),
  };
  const override = src.runtime && typeof src.runtime.apiBaseUrl === 'string' ? src.runtime.apiBaseUrl.trim() : '';
  if (override) return stripOneSlash(override);
  const build = (src.buildBase ?? '').trim();
  if (build) return stripOneSlash(build);
  if (src.desktopHost) return `${desktopOrigin(src.desktopOrigin)}/api`;
  return '/api';
}

let apiBase = '/api';
let token: string | null = null;

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** Resolves the API base and reads the stored token; run once at load. */
export function initApi(inputs?: ApiBaseInputs): void {
  apiBase = resolveApiBase(inputs);
  try {
    token = storage()?.getItem(TOKEN_STORAGE_KEY) || null;
  } catch {
    token = null;
  }
}

export function currentToken(): string | null {
  return token;
}

function keepToken(value: string): void {
  token = value;
  try {
    storage()?.setItem(TOKEN_STORAGE_KEY, value);
  } catch {
    // the token still works for this page when the store refuses it
  }
}

/** The token leaves memory and local storage. */
export function forgetToken(): void {
  token = null;
  try {
    storage()?.removeItem(TOKEN_STORAGE_KEY);
  } catch {
    // nothing stored to remove
  }
}

export function authHeaders(): Record<string, string> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  return headers;
}

/**
 * The player's message for an error text of the game service: the first matching rule's message
 * in the player's language (in French exactly the rule's own), else the service's text, in
 * English read back sentence by sentence.
 */
export function mapApiError(text: string): string {
  const rule = errorRuleOf(text);
  if (!rule) return refusalText(text, currentLocale());
  if (currentLocale() === 'fr') return playerErrorMessage(text);
  const need = rule.name === 'credits' ? /need\s+(\d+)/i.exec(text) : null;
  return need ? tr('error.creditsNeed', { need: need[1] }) : tr(`error.${rule.name}`);
}

export interface RequestOptions {
  method?: string;
  body?: string;
  headers?: Record<string, string>;
}

/**
 * Sends one request under the API base. An error status raises an error with the mapped French
 * message; a network failure raises a ServiceUnreachableError that says so; a success body that is
 * not JSON raises the platform's error.
 */
export async function apiRequest<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  let response: Response;
  try {
    response = await fetch(apiBase + path, {
      ...options,
      headers: { ...authHeaders(), ...(options.headers ?? {}) },
    });
  } catch (err) {
    // the platform's own text ("Load failed", "Failed to fetch") tells the player nothing
    noteRest(false);
    console.warn('[api] service unreachable:', path, err);
    throw new ServiceUnreachableError(tr('error.serviceUnreachable'));
  }
  noteRest(true);
  if (!response.ok) {
    const text = await response.text();
    let message = text;
    try {
      const parsed: unknown = JSON.parse(text);
      if (parsed && typeof parsed === 'object' && typeof (parsed as { error?: unknown }).error === 'string') {
        message = (parsed as { error: string }).error;
      }
    } catch {
      // not JSON: the whole text is the error
    }
    throw new Error(mapApiError(message));
  }
  return (await response.json()) as T;
}

const enc = encodeURIComponent;

function post<T>(path: string, body?: unknown): Promise<T> {
  return apiRequest<T>(path, body === undefined ? { method: 'POST' } : { method: 'POST', body: JSON.stringify(body) });
}

async function signIn(path: string, body: unknown): Promise<SignInAnswer> {
  const answer = await post<SignInAnswer>(path, body);
  if (!answer || typeof answer.accessToken !== 'string' || !answer.accessToken) {
    throw new Error(tr('error.noToken'));
  }
  keepToken(answer.accessToken);
  return answer;
}

export function loginRequest(email: string, password: string): Promise<SignInAnswer> {
  return signIn('/auth/login', { email, password });
}

export function registerRequest(username: string, email: string, password: string): Promise<SignInAnswer> {
  return signIn('/auth/register', { username, email, password });
}

/**
 * Asks the game service to revoke `token` (by default the one held now), sent with that token
 * even when the caller forgets it right after. Never raises: the player signs out all the same
 * when the service cannot be reached, and the token then lapses by itself.
 */
export async function signOutRequest(token: string | null = currentToken()): Promise<void> {
  if (!token) return;
  try {
    await apiRequest('/auth/logout', { method: 'POST', headers: { Authorization: `Bearer ${token}` } });
  } catch {
    // revoked already, expired, or the service is away
  }
}

/**
 * Asks the game service to end every session of the player, this one included. Raises the mapped
 * error when the service refuses or cannot be reached: the other sessions may still be open.
 */
export async function signOutEverywhereRequest(): Promise<void> {
  await apiRequest('/auth/logout-all', { method: 'POST' });
}

export function getEconomyState(): Promise<EconomyState> {
  return apiRequest<EconomyState>('/economy/state');
}

export async function createCompany(name: string): Promise<Company> {
  return (await post<{ company: Company }>('/economy/company', { name })).company;
}

export function getMarketBook(resource: string, region: string): Promise<unknown> {
  return apiRequest(`/market/book?resource=${enc(resource)}&region=${enc(region)}`);
}

export function getMyOrders(): Promise<unknown> {
  return apiRequest('/market/my-orders');
}

export function getStarSystem(id: Id): Promise<StarSystem> {
  return apiRequest<StarSystem>(`/world/system/${id}`);
}

export async function getSystemMarket(id: Id): Promise<GalacticMarket> {
  return (await apiRequest<{ market: GalacticMarket }>(`/world/system/${id}/market`)).market;
}

export async function getFacilities(planetId: Id): Promise<Facility[]> {
  return (await apiRequest<{ facilities: Facility[] }>(`/surface/planets/${enc(String(planetId))}/facilities`)).facilities;
}

export async function placeFacility(planetId: Id, facilityType: string, phi: number, theta: number): Promise<Facility> {
  return (await post<{ facility: Facility }>(`/surface/planets/${enc(String(planetId))}/facilities`, { facilityType, phi, theta }))
    .facility;
}

export async function deleteFacility(facilityId: Id): Promise<void> {
  await apiRequest(`/surface/facilities/${enc(String(facilityId))}`, { method: 'DELETE' });
}

export async function getRoutes(planetId: Id): Promise<Route[]> {
  return (await apiRequest<{ routes: Route[] }>(`/surface/planets/${enc(String(planetId))}/routes`)).routes;
}

/** Every transport route of the company, on every planet. */
export async function getCompanyRoutes(): Promise<CompanyRoute[]> {
  return (await apiRequest<{ routes: CompanyRoute[] }>('/surface/routes')).routes;
}

export async function deleteRoute(routeId: Id): Promise<void> {
  await apiRequest(`/surface/routes/${enc(String(routeId))}`, { method: 'DELETE' });
}

export async function createRoute(fromFacilityId: Id, toFacilityId: Id): Promise<Route> {
  return (await post<{ route: Route }>('/surface/routes', { fromFacilityId, toFacilityId })).route;
}

export function getPlanetStats(planetId: Id): Promise<PlanetStats> {
  return apiRequest<PlanetStats>(`/surface/planets/${enc(String(planetId))}/stats`);
}

export function getResearch(): Promise<ResearchState> {
  return apiRequest<ResearchState>('/research');
}

export function researchTech(techId: string): Promise<unknown> {
  return post(`/research/${enc(techId)}`);
}

/** True when the game service accepts this session as an administrator's; never raises. */
export async function checkAdmin(): Promise<boolean> {
  try {
    await apiRequest('/admin/me');
    return true;
  } catch {
    return false;
  }
}

export function resetPlayer(username: string, credits = 0, wipe = false): Promise<PlayerResetReport> {
  return post<PlayerResetReport>('/admin/reset-player', { username, resetCreditsTo: credits, wipeActionLog: wipe });
}

export async function getInterior(facilityId: Id): Promise<InteriorModule[]> {
  return (await apiRequest<{ modules: InteriorModule[] }>(`/surface/facilities/${enc(String(facilityId))}/interior`)).modules;
}

export async function putInterior(facilityId: Id, modules: InteriorModule[]): Promise<InteriorModule[]> {
  const body = {
    modules: modules.map(({ moduleType, x, z, level, direction }) => ({ moduleType, x, z, level, direction })),
  };
  const answer = await apiRequest<{ modules: InteriorModule[] }>(`/surface/facilities/${enc(String(facilityId))}/interior`, {
    method: 'PUT',
    body: JSON.stringify(body),
  });
  return answer.modules;
}

export async function getShipRoutes(): Promise<ShipRoute[]> {
  return (await apiRequest<{ routes: ShipRoute[] }>('/ships/routes')).routes;
}

export async function deleteShipRoute(id: Id): Promise<void> {
  await apiRequest(`/ships/routes/${id}`, { method: 'DELETE' });
}

export async function getWarehouseInventory(warehouseId: Id): Promise<WarehouseInventory> {
  return (await apiRequest<{ inventory: WarehouseInventory }>(`/ships/warehouse/${warehouseId}/inventory`)).inventory;
}

export function createInvite(): Promise<Invitation> {
  return post<Invitation>('/coop/invite');
}

export function joinCoop(code: string): Promise<unknown> {
  return post(`/coop/join/${enc(code)}`);
}
