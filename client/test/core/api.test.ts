// @vitest-environment node
// The REST side against a real HTTP server on 127.0.0.1: headers, error texts, endpoint shapes.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { ConnectionState, ServiceUnreachableError, subscribeConnection } from '../../core/connection';
import * as api from '../../core/api';

interface Seen {
  method: string;
  url: string;
  headers: IncomingMessage['headers'];
  body: string;
}

type Reply = { status: number; body: string; type?: string };

let server: Server;
let base = '';
let seen: Seen[] = [];
let reply: (req: Seen) => Reply = () => ({ status: 200, body: '{}' });

beforeAll(async () => {
  server = createServer((req: IncomingMessage, res: ServerResponse) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      const entry = { method: req.method ?? '', url: req.url ?? '', headers: req.headers, body };
      seen.push(entry);
      const { status, body: out, type } = reply(entry);
      res.writeHead(status, { 'Content-Type': type ?? 'application/json' });
      res.end(out);
    });
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}/api`;
});

afterAll(() => new Promise<void>((done) => server.close(() => done())));

beforeEach(() => {
  seen = [];
  reply = () => ({ status: 200, body: '{}' });
  api.forgetToken();
  api.initApi({ runtime: { apiBaseUrl: base }, desktopHost: false });
});

describe('mapApiError', () => {
  test.each([
    ['Insufficient credits: need 300', 'Crédits insuffisants (300 nécessaires)'],
    ['INSUFFICIENT CREDITS (need   42 more)', 'Crédits insuffisants (42 nécessaires)'],
    ['insufficient credits', 'Crédits insuffisants'],
    ['insufficient credits, need lots', 'Crédits insuffisants'],
    ['Planet not found', 'Ressource introuvable'],
    // the order decides: a missing route is a missing resource first
    ['route not found', 'Ressource introuvable'],
    ['Unauthorized', 'Non authentifié — reconnecte-toi'],
    ['user not authenticated', 'Non authentifié — reconnecte-toi'],
    ['Forbidden', 'Action non autorisée'],
    ['that is not allowed here', 'Action non autorisée'],
    ['Company already exists', 'Existe déjà'],
    ['Invalid credentials', 'Données invalides'],
    ['tech basic_transport required', 'Technologie requise non débloquée'],
    ['this building requires a tech', 'Technologie requise non débloquée'],
    ['slots are full', 'Aucun emplacement disponible'],
    ['no free slot left', 'Aucun emplacement disponible'],
    ['no such route', 'Route introuvable'],
    ['route does not connect', 'Route introuvable'],
    ['Something odd happened', 'Something odd happened'],
    ['', ''],
  ])('%j gives %j', (text, message) => {
    expect(api.mapApiError(text)).toBe(message);
  });
});

describe('resolveApiBase', () => {
  test.each([
    { name: 'runtime override, one trailing slash removed, nothing appended', inputs: { runtime: { apiBaseUrl: ' https://game.example/v2/ ' }, buildBase: 'https://build.example', desktopHost: true }, base: 'https://game.example/v2' },
    { name: 'blank runtime override falls through to the build setting', inputs: { runtime: { apiBaseUrl: '   ' }, buildBase: 'https://build.example/api/', desktopHost: true }, base: 'https://build.example/api' },
    { name: 'a runtime value that is not text is ignored', inputs: { runtime: { apiBaseUrl: 42 }, buildBase: '', desktopHost: false }, base: '/api' },
    { name: 'desktop host with its configured origin', inputs: { desktopHost: true, desktopOrigin: ' https://play.example/ ' }, base: 'https://play.example/api' },
    { name: 'desktop host without origin: local development service', inputs: { desktopHost: true, desktopOrigin: '' }, base: 'http://localhost:3000/api' },
    { name: 'ordinary browser: own origin', inputs: { runtime: null, buildBase: '  ', desktopHost: false, desktopOrigin: 'https://play.example' }, base: '/api' },
  ])('$name', ({ inputs, base: expected }) => {
    expect(api.resolveApiBase(inputs)).toBe(expected);
  });

  test.each([
    { search: '?vxService=http://127.0.0.1:41234', origin: 'http://127.0.0.1:41234' },
    { search: '?a=1&vxService=https%3A%2F%2Fplay.example%3A8443%2Fapi%2F', origin: 'https://play.example:8443' },
    { search: '?vxService=javascript:alert(1)', origin: undefined },
    { search: '?vxService=ws://127.0.0.1:3000', origin: undefined },
    { search: '?vxService=not a url', origin: undefined },
    { search: '?vxService=', origin: undefined },
    { search: '', origin: undefined },
  ])('a test build takes the test service origin from $search', ({ search, origin }) => {
    expect(api.testServiceOrigin(search)).toBe(origin);
  });

  test('the host is told apart by its marker global', () => {
    expect(api.detectDesktopHost({} as Window)).toBe(false);
    expect(api.detectDesktopHost({ __VEXMOOR_HOST__: {} } as unknown as Window)).toBe(true);
  });
});

describe('apiRequest', () => {
  test('a request before sign-in carries Content-Type but no Authorization; a login adds the bearer token', async () => {
    await api.getEconomyState();
    expect(seen[0].headers['content-type']).toBe('application/json');
    expect(seen[0].headers.authorization).toBeUndefined();

    reply = () => ({ status: 200, body: JSON.stringify({ accessToken: 'tok-1' }) });
    await api.loginRequest('a@b.c', 'pw');
    expect(api.currentToken()).toBe('tok-1');
    reply = () => ({ status: 200, body: '{}' });
    await api.deleteShipRoute(5);
    expect(seen[2].headers.authorization).toBe('Bearer tok-1');
    expect(seen[2].headers['content-type']).toBe('application/json');
  });

  test('a refused login leaves the token as it was', async () => {
    reply = () => ({ status: 200, body: JSON.stringify({ accessToken: 'kept' }) });
    await api.registerRequest('u', 'a@b.c', 'pw');
    reply = () => ({ status: 401, body: JSON.stringify({ error: 'Invalid credentials' }) });
    await expect(api.loginRequest('a@b.c', 'bad')).rejects.toThrow('Données invalides');
    expect(api.currentToken()).toBe('kept');
    api.forgetToken();
    expect(api.currentToken()).toBeNull();
  });

  test.each([
    { name: 'JSON body with error', status: 400, body: JSON.stringify({ error: 'insufficient credits - need 300' }), message: 'Crédits insuffisants (300 nécessaires)' },
    { name: 'plain text body', status: 402, body: 'Insufficient credits', type: 'text/plain', message: 'Crédits insuffisants' },
    { name: 'unmatched text', status: 500, body: 'boom at the mine', type: 'text/plain', message: 'boom at the mine' },
    { name: 'JSON without error: the whole text', status: 409, body: '{"message":"x"}', message: '{"message":"x"}' },
    { name: 'JSON error that is not text: the whole text', status: 400, body: '{"error":{"code":1}}', message: '{"error":{"code":1}}' },
    { name: 'empty error body', status: 503, body: '', type: 'text/plain', message: '' },
  ])('an error answer ($name) raises the mapped message', async ({ status, body, type, message }) => {
    reply = () => ({ status, body, type });
    const err = await api.getResearch().then(
      () => null,
      (e: unknown) => e,
    );
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).toBe(message);
  });

  test('an empty success body fails on parsing with the platform error', async () => {
    reply = () => ({ status: 200, body: '' });
    await expect(api.deleteFacility('f1')).rejects.toThrow(SyntaxError);
  });

  test('a network failure says the service cannot be reached, and the connection state follows', async () => {
    api.initApi({ runtime: { apiBaseUrl: 'http://127.0.0.1:1/api' }, desktopHost: false });
    const seen: boolean[] = [];
    const stop = subscribeConnection((s) => seen.push(s.restReachable));
    await expect(api.getMyOrders()).rejects.toThrow(new ServiceUnreachableError('Service de jeu injoignable : vérifie la connexion, puis réessaie.'));
    expect(ConnectionState.restReachable).toBe(false);
    // any answer, a refusal included, means the service is there again
    api.initApi({ runtime: { apiBaseUrl: base }, desktopHost: false });
    reply = () => ({ status: 404, body: '{"error":"route not found"}' });
    await expect(api.getMyOrders()).rejects.toThrow('Ressource introuvable');
    expect(ConnectionState.restReachable).toBe(true);
    expect(seen).toEqual([false, true]);
    stop();
  });

  test.each([
    { name: 'success with any JSON', reply: { status: 200, body: '{"admin":false}' }, result: true },
    { name: 'refusal', reply: { status: 403, body: '{"error":"Forbidden"}' }, result: false },
    { name: 'success that is not JSON', reply: { status: 200, body: '<html>' }, result: false },
  ])('checkAdmin: $name', async ({ reply: r, result }) => {
    reply = () => r;
    await expect(api.checkAdmin()).resolves.toBe(result);
  });

  test('the service\'s French refusals reach the caller as they are', async () => {
    for (const text of [
      'Trop de tentatives, réessayez dans 12 s',
      'Le mot de passe doit contenir au moins 8 caractères',
      "Le pseudo doit compter de 3 à 32 caractères : lettres (accents compris), chiffres, _ ou - ; L'adresse e-mail doit avoir la forme nom@domaine.fr",
      'Le nom de la company doit compter de 1 à 60 caractères',
    ]) {
      reply = () => ({ status: text.startsWith('Trop') ? 429 : 400, body: JSON.stringify({ error: text }) });
      await expect(api.registerRequest('u', 'e@x', 'pw')).rejects.toThrow(new Error(text));
    }
    expect(api.currentToken()).toBeNull();
  });

  test('signOutRequest revokes the token it was given, even once it is forgotten, and never raises', async () => {
    reply = () => ({ status: 200, body: JSON.stringify({ accessToken: 'tok-out' }) });
    await api.loginRequest('a@b.c', 'pw');
    reply = () => ({ status: 200, body: '{"ok":true}' });
    const sent = api.signOutRequest();
    api.forgetToken();
    await sent;
    expect(seen[1]).toMatchObject({ method: 'POST', url: '/api/auth/logout', body: '' });
    expect(seen[1].headers.authorization).toBe('Bearer tok-out');
    // Refused or unreachable: still no error; without a token nothing is sent.
    reply = () => ({ status: 401, body: '{"error":"unauthorized"}' });
    await expect(api.signOutRequest('old')).resolves.toBeUndefined();
    api.initApi({ runtime: { apiBaseUrl: 'http://127.0.0.1:1/api' }, desktopHost: false });
    await expect(api.signOutRequest('old')).resolves.toBeUndefined();
    const before = seen.length;
    await api.signOutRequest(null);
    expect(seen).toHaveLength(before);
  });

  test('checkAdmin never raises, even without a service', async () => {
    api.initApi({ runtime: { apiBaseUrl: 'http://127.0.0.1:1/api' }, desktopHost: false });
    await expect(api.checkAdmin()).resolves.toBe(false);
  });
});

describe('endpoint operations', () => {
  const odd = 'a b/c?d';
  const E = encodeURIComponent(odd);
  const cases: { name: string; call: () => Promise<unknown>; answer: unknown; method: string; path: string; body?: unknown; returns: unknown }[] = [
    { name: 'loginRequest', call: () => api.loginRequest('e@x', 'pw'), answer: { accessToken: 't', extra: 1 }, method: 'POST', path: '/auth/login', body: { email: 'e@x', password: 'pw' }, returns: { accessToken: 't', extra: 1 } },
    { name: 'registerRequest', call: () => api.registerRequest('u', 'e@x', 'pw'), answer: { accessToken: 't' }, method: 'POST', path: '/auth/register', body: { username: 'u', email: 'e@x', password: 'pw' }, returns: { accessToken: 't' } },
    { name: 'getEconomyState', call: () => api.getEconomyState(), answer: { needsSetup: true }, method: 'GET', path: '/economy/state', returns: { needsSetup: true } },
    { name: 'createCompany', call: () => api.createCompany('Orion & Co'), answer: { company: { name: 'Orion & Co', credits: 5 } }, method: 'POST', path: '/economy/company', body: { name: 'Orion & Co' }, returns: { name: 'Orion & Co', credits: 5 } },
    { name: 'getMarketBook', call: () => api.getMarketBook('grain&x', 'region 1'), answer: { book: [] }, method: 'GET', path: '/market/book?resource=grain%26x&region=region%201', returns: { book: [] } },
    { name: 'getMyOrders', call: () => api.getMyOrders(), answer: { orders: [] }, method: 'GET', path: '/market/my-orders', returns: { orders: [] } },
    { name: 'getStarSystem', call: () => api.getStarSystem('sys-1'), answer: { id: 'sys-1' }, method: 'GET', path: '/world/system/sys-1', returns: { id: 'sys-1' } },
    { name: 'getSystemMarket', call: () => api.getSystemMarket(7), answer: { market: { id: 'm' } }, method: 'GET', path: '/world/system/7/market', returns: { id: 'm' } },
    { name: 'getFacilities', call: () => api.getFacilities(odd), answer: { facilities: [{ id: 1 }] }, method: 'GET', path: `/surface/planets/${E}/facilities`, returns: [{ id: 1 }] },
    { name: 'placeFacility', call: () => api.placeFacility(odd, 'mining_building', 1.5, 0.25), answer: { facility: { id: 2 } }, method: 'POST', path: `/surface/planets/${E}/facilities`, body: { facilityType: 'mining_building', phi: 1.5, theta: 0.25 }, returns: { id: 2 } },
    { name: 'deleteFacility', call: () => api.deleteFacility(odd), answer: { ok: true }, method: 'DELETE', path: `/surface/facilities/${E}`, returns: undefined },
    { name: 'getRoutes', call: () => api.getRoutes(odd), answer: { routes: [] }, method: 'GET', path: `/surface/planets/${E}/routes`, returns: [] },
    { name: 'createRoute', call: () => api.createRoute(1, 2), answer: { route: { id: 3 } }, method: 'POST', path: '/surface/routes', body: { fromFacilityId: 1, toFacilityId: 2 }, returns: { id: 3 } },
    { name: 'getPlanetStats', call: () => api.getPlanetStats(odd), answer: { credits: 9 }, method: 'GET', path: `/surface/planets/${E}/stats`, returns: { credits: 9 } },
    { name: 'getResearch', call: () => api.getResearch(), answer: { unlockedTechs: ['x'] }, method: 'GET', path: '/research', returns: { unlockedTechs: ['x'] } },
    { name: 'researchTech', call: () => api.researchTech('a b'), answer: { ok: 1 }, method: 'POST', path: '/research/a%20b', returns: { ok: 1 } },
    { name: 'checkAdmin', call: () => api.checkAdmin(), answer: {}, method: 'GET', path: '/admin/me', returns: true },
    { name: 'resetPlayer with defaults', call: () => api.resetPlayer('bob'), answer: { result: { username: 'bob' } }, method: 'POST', path: '/admin/reset-player', body: { username: 'bob', resetCreditsTo: 0, wipeActionLog: false }, returns: { result: { username: 'bob' } } },
    { name: 'resetPlayer', call: () => api.resetPlayer('bob', 500, true), answer: { result: {} }, method: 'POST', path: '/admin/reset-player', body: { username: 'bob', resetCreditsTo: 500, wipeActionLog: true }, returns: { result: {} } },
    { name: 'getInterior', call: () => api.getInterior(odd), answer: { modules: [] }, method: 'GET', path: `/surface/facilities/${E}/interior`, returns: [] },
    {
      name: 'putInterior sends modules without ids',
      call: () => api.putInterior(odd, [{ id: 9, moduleType: 'conveyor', x: 1, z: -2, level: 1, direction: '3,-2' }, { moduleType: 'extractor', x: 0, z: 0, level: 2 }]),
      answer: { modules: [{ id: 10 }] },
      method: 'PUT',
      path: `/surface/facilities/${E}/interior`,
      body: { modules: [{ moduleType: 'conveyor', x: 1, z: -2, level: 1, direction: '3,-2' }, { moduleType: 'extractor', x: 0, z: 0, level: 2 }] },
      returns: [{ id: 10 }],
    },
    { name: 'getShipRoutes', call: () => api.getShipRoutes(), answer: { routes: [{ id: 1 }] }, method: 'GET', path: '/ships/routes', returns: [{ id: 1 }] },
    { name: 'deleteShipRoute', call: () => api.deleteShipRoute('r-1'), answer: {}, method: 'DELETE', path: '/ships/routes/r-1', returns: undefined },
    { name: 'getWarehouseInventory', call: () => api.getWarehouseInventory(12), answer: { inventory: [{ resourceType: 'metal_ore', amount: 3 }] }, method: 'GET', path: '/ships/warehouse/12/inventory', returns: [{ resourceType: 'metal_ore', amount: 3 }] },
    { name: 'createInvite', call: () => api.createInvite(), answer: { token: 'abc' }, method: 'POST', path: '/coop/invite', returns: { token: 'abc' } },
    { name: 'joinCoop', call: () => api.joinCoop('c/d e'), answer: { ok: true }, method: 'POST', path: '/coop/join/c%2Fd%20e', returns: { ok: true } },
  ];

  test.each(cases)('$name', async ({ call, answer, method, path, body, returns }) => {
    reply = () => ({ status: 200, body: JSON.stringify(answer) });
    const result = await call();
    expect(seen).toHaveLength(1);
    expect(seen[0].method).toBe(method);
    expect(seen[0].url).toBe(`/api${path}`);
    if (body === undefined) expect(seen[0].body).toBe('');
    else expect(JSON.parse(seen[0].body)).toEqual(body);
    expect(result).toEqual(returns);
  });
});
