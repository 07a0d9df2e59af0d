// Every refusal: its status, its text, and the client message rule that text falls under.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { errorRuleOf } from '@vexmoor/rules/errors';
import type { RunningServer } from '../src/server';
import { fieldLabels, issueText, tooManyText } from '../src/validation';
import { call, completeChain, founder, register, startTestServer, type Client } from './helpers';

// The player sees the message of the first rule of the shared error table that a refusal's text
// matches ('none': the text itself): a refusal must land on the rule meant for it.
const ruleOf = (text: string): string => errorRuleOf(text)?.name ?? 'none';

let server: RunningServer;
let rich: Client; // basic_transport, a mining building and its warehouse on p-1-1, one on p-2-1
let broke: Client; // three buildings, 100 credits left
let fresh: Client; // no company
let mine = '';
let warehouse = '';
let otherPlanetMine = '';

beforeAll(async () => {
  server = await startTestServer({ admins: ['root_admin'] });
  rich = await founder(server.url, 'rich_one');
  const placed = await rich.ok('POST', '/surface/planets/p-1-1/facilities', { facilityType: 'mining_building', phi: 1, theta: 1 });
  mine = placed.facility.id;
  warehouse = placed.warehouse.id;
  otherPlanetMine = (await rich.ok('POST', '/surface/planets/p-2-1/facilities', { facilityType: 'mining_building', phi: 1, theta: 1 })).facility.id;
  await rich.ok('POST', '/research/basic_transport');
  await rich.ok('POST', '/surface/routes', { fromFacilityId: mine, toFacilityId: warehouse });
  broke = await founder(server.url, 'broke_one');
  for (let i = 0; i < 3; i++) await broke.ok('POST', '/surface/planets/p-1-1/facilities', { facilityType: 'mining_building', phi: 1, theta: i });
  fresh = await register(server.url, 'fresh_one');
  await register(server.url, 'root_admin');
});
afterAll(async () => {
  await server.close();
});

type Who = 'none' | 'badToken' | 'rich' | 'broke' | 'fresh' | 'admin';
interface Case {
  what: string;
  who: Who;
  method: string;
  path: string | (() => string);
  body?: unknown | (() => unknown);
  status: number;
  error: string | RegExp;
  rule: string;
}

const mod = (moduleType: string, x: number, z: number, extra: object = {}) => ({ moduleType, x, z, level: 1, direction: null, ...extra });

const cases: Case[] = [
  // Accounts
  { what: 'username too short', who: 'none', method: 'POST', path: '/auth/register', body: { username: 'ab', email: 'ab@x.io', password: 'longenough' }, status: 400, error: 'Le pseudo doit compter de 3 à 32 caractères : lettres (accents compris), chiffres, _ ou -', rule: 'none' },
  { what: 'username with a space', who: 'none', method: 'POST', path: '/auth/register', body: { username: 'a b c', email: 'abc@x.io', password: 'longenough' }, status: 400, error: 'Le pseudo doit compter de 3 à 32 caractères : lettres (accents compris), chiffres, _ ou -', rule: 'none' },
  { what: 'e-mail without domain', who: 'none', method: 'POST', path: '/auth/register', body: { username: 'newbie', email: 'newbie@', password: 'longenough' }, status: 400, error: "L'adresse e-mail doit avoir la forme nom@domaine.fr", rule: 'none' },
  { what: 'password of 7 characters', who: 'none', method: 'POST', path: '/auth/register', body: { username: 'newbie', email: 'n@x.io', password: '1234567' }, status: 400, error: 'Le mot de passe doit contenir au moins 8 caractères', rule: 'none' },
  { what: 'several faulty fields, one sentence each', who: 'none', method: 'POST', path: '/auth/register', body: { username: 'x', email: 'x', password: 'short' }, status: 400, error: 'Le pseudo doit compter de 3 à 32 caractères : lettres (accents compris), chiffres, _ ou -' + " ; L'adresse e-mail doit avoir la forme nom@domaine.fr ; Le mot de passe doit contenir au moins 8 caractères", rule: 'none' },
  { what: 'missing password', who: 'none', method: 'POST', path: '/auth/login', body: { email: 'a@b.io' }, status: 400, error: 'Le mot de passe est obligatoire', rule: 'none' },
  { what: 'sign-in body that is a list', who: 'none', method: 'POST', path: '/auth/login', body: [1, 2], status: 400, error: 'Le contenu de la requête doit être un objet', rule: 'none' },
  { what: 'taken username, other case', who: 'none', method: 'POST', path: '/auth/register', body: { username: 'RICH_ONE', email: 'other@x.io', password: 'longenough' }, status: 409, error: 'username or email already exists', rule: 'exists' },
  { what: 'taken e-mail, other case', who: 'none', method: 'POST', path: '/auth/register', body: { username: 'rich_two', email: 'Rich_One@example.test', password: 'longenough' }, status: 409, error: 'username or email already exists', rule: 'exists' },
  { what: 'unknown field', who: 'none', method: 'POST', path: '/auth/register', body: { username: 'newbie', email: 'n@x.io', password: 'longenough', admin: true }, status: 400, error: 'La requête contient un champ inconnu', rule: 'none' },
  { what: 'wrong password', who: 'none', method: 'POST', path: '/auth/login', body: { email: 'rich_one@example.test', password: 'wrong password' }, status: 401, error: 'E-mail ou mot de passe incorrect', rule: 'none' },
  { what: 'unknown e-mail', who: 'none', method: 'POST', path: '/auth/login', body: { email: 'ghost@example.test', password: 'wrong password' }, status: 401, error: 'E-mail ou mot de passe incorrect', rule: 'none' },
  { what: 'no token', who: 'none', method: 'GET', path: '/economy/state', status: 401, error: 'unauthorized', rule: 'unauthorized' },
  { what: 'unknown token', who: 'badToken', method: 'GET', path: '/research', status: 401, error: 'unauthorized', rule: 'unauthorized' },
  // Requests
  { what: 'body that is not JSON', who: 'rich', method: 'POST', path: '/economy/company', body: '{"name":', status: 400, error: 'invalid JSON body', rule: 'invalid' },
  { what: 'unknown query field', who: 'rich', method: 'GET', path: '/economy/state?debug=1', status: 400, error: "L'adresse contient un paramètre inconnu", rule: 'none' },
  { what: 'a body on a bodiless action', who: 'rich', method: 'POST', path: '/research/logistics', body: { free: true }, status: 400, error: 'La requête contient un champ inconnu', rule: 'none' },
  { what: 'unknown route', who: 'rich', method: 'GET', path: '/nothing/here', status: 404, error: 'route not found', rule: 'notFound' },
  { what: 'path that is not URI encoding', who: 'rich', method: 'GET', path: '/surface/planets/%E0%A4%A/facilities', status: 400, error: 'invalid url', rule: 'invalid' },
  { what: 'unknown star system', who: 'rich', method: 'GET', path: '/world/system/2', status: 404, error: 'system not found', rule: 'notFound' },
  // Company
  { what: 'blank company name', who: 'fresh', method: 'POST', path: '/economy/company', body: { name: '   ' }, status: 400, error: 'Le nom de la company doit compter de 1 à 60 caractères', rule: 'none' },
  { what: 'company name of 61 characters', who: 'fresh', method: 'POST', path: '/economy/company', body: { name: 'x'.repeat(61) }, status: 400, error: 'Le nom de la company doit compter de 1 à 60 caractères', rule: 'none' },
  { what: 'company name with a control character', who: 'fresh', method: 'POST', path: '/economy/company', body: { name: 'Bell\u0007Corp' }, status: 400, error: 'Le nom de la company ne doit pas contenir de caractères de contrôle', rule: 'none' },
  { what: 'company name that is a number', who: 'fresh', method: 'POST', path: '/economy/company', body: { name: 42 }, status: 400, error: 'Le nom de la company doit être un texte', rule: 'none' },
  { what: 'second company', who: 'rich', method: 'POST', path: '/economy/company', body: { name: 'Again' }, status: 409, error: 'company already exists', rule: 'exists' },
  { what: 'building before founding a company', who: 'fresh', method: 'POST', path: '/surface/planets/p-1-1/facilities', body: { facilityType: 'mining_building', phi: 1, theta: 1 }, status: 404, error: 'company not found', rule: 'notFound' },
  // Placement
  { what: 'unknown facility type', who: 'rich', method: 'POST', path: '/surface/planets/p-1-1/facilities', body: { facilityType: 'not found', phi: 1, theta: 1 }, status: 400, error: 'Ce type de bâtiment ne peut pas être construit', rule: 'none' },
  { what: 'placing a warehouse by hand', who: 'rich', method: 'POST', path: '/surface/planets/p-1-1/facilities', body: { facilityType: 'warehouse', phi: 1, theta: 1 }, status: 400, error: 'Ce type de bâtiment ne peut pas être construit', rule: 'none' },
  { what: 'phi above pi', who: 'rich', method: 'POST', path: '/surface/planets/p-1-1/facilities', body: { facilityType: 'mining_building', phi: 3.2, theta: 1 }, status: 400, error: "L'angle phi doit être au plus π", rule: 'none' },
  { what: 'theta beyond two turns', who: 'rich', method: 'POST', path: '/surface/planets/p-1-1/facilities', body: { facilityType: 'mining_building', phi: 1, theta: 4 * Math.PI + 0.01 }, status: 400, error: "L'angle theta doit être au plus 4π", rule: 'none' },
  { what: 'theta a turn below zero', who: 'rich', method: 'POST', path: '/surface/planets/p-1-1/facilities', body: { facilityType: 'mining_building', phi: 1, theta: -2 * Math.PI - 0.01 }, status: 400, error: "L'angle theta doit être au moins −2π", rule: 'none' },
  { what: 'angle sent as text', who: 'rich', method: 'POST', path: '/surface/planets/p-1-1/facilities', body: { facilityType: 'mining_building', phi: '1', theta: 1 }, status: 400, error: "L'angle phi doit être un nombre", rule: 'none' },
  { what: 'unknown planet', who: 'rich', method: 'POST', path: '/surface/planets/p-99-1/facilities', body: { facilityType: 'mining_building', phi: 1, theta: 1 }, status: 404, error: 'planet not found', rule: 'notFound' },
  { what: 'not enough credits to build', who: 'broke', method: 'POST', path: '/surface/planets/p-1-1/facilities', body: { facilityType: 'mining_building', phi: 1, theta: 1 }, status: 402, error: 'insufficient credits, need 300', rule: 'credits' },
  { what: 'warehouse while buildings remain', who: 'rich', method: 'DELETE', path: () => `/surface/facilities/${warehouse}`, status: 409, error: /^forbidden/, rule: 'forbidden' },
  { what: 'deleting an unknown facility', who: 'rich', method: 'DELETE', path: '/surface/facilities/f-99999', status: 404, error: 'facility not found', rule: 'notFound' },
  { what: 'deleting with a malformed id', who: 'rich', method: 'DELETE', path: '/surface/facilities/12', status: 404, error: 'facility not found', rule: 'notFound' },
  // Research
  { what: 'unknown tech', who: 'rich', method: 'POST', path: '/research/warp_drive', status: 404, error: 'tech not found', rule: 'notFound' },
  { what: 'tech before its requirement', who: 'broke', method: 'POST', path: '/research/metallurgy', status: 403, error: 'tech required: basic_transport', rule: 'tech' },
  { what: 'tech researched twice', who: 'rich', method: 'POST', path: '/research/basic_transport', status: 409, error: 'research already exists: basic_transport', rule: 'exists' },
  { what: 'tech without the credits', who: 'broke', method: 'POST', path: '/research/basic_transport', status: 402, error: 'insufficient credits, need 250', rule: 'credits' },
  // Routes
  { what: 'route without transport research', who: 'broke', method: 'POST', path: '/surface/routes', body: () => ({ fromFacilityId: brokeIds[0], toFacilityId: brokeIds[1] }), status: 403, error: 'tech required: basic_transport', rule: 'tech' },
  { what: 'route from a facility to itself', who: 'rich', method: 'POST', path: '/surface/routes', body: () => ({ fromFacilityId: mine, toFacilityId: mine }), status: 400, error: 'Une liaison relie deux bâtiments différents', rule: 'none' },
  { what: 'route between planets', who: 'rich', method: 'POST', path: '/surface/routes', body: () => ({ fromFacilityId: mine, toFacilityId: otherPlanetMine }), status: 400, error: "Les deux bâtiments d'une liaison doivent être sur la même planète", rule: 'none' },
  { what: 'route drawn the other way again', who: 'rich', method: 'POST', path: '/surface/routes', body: () => ({ fromFacilityId: warehouse, toFacilityId: mine }), status: 409, error: 'route already exists', rule: 'exists' },
  { what: 'route to an unknown facility', who: 'rich', method: 'POST', path: '/surface/routes', body: () => ({ fromFacilityId: mine, toFacilityId: 'f-424242' }), status: 404, error: 'facility not found', rule: 'notFound' },
  { what: 'route with numeric ids', who: 'rich', method: 'POST', path: '/surface/routes', body: { fromFacilityId: 1, toFacilityId: 2 }, status: 400, error: "Le bâtiment de départ doit être un texte ; Le bâtiment d'arrivée doit être un texte", rule: 'none' },
  // Interior
  { what: 'interior of a warehouse', who: 'rich', method: 'GET', path: () => `/surface/facilities/${warehouse}/interior`, status: 400, error: 'Seul un bâtiment minier a un intérieur', rule: 'none' },
  { what: 'module outside a level-1 floor', who: 'rich', method: 'PUT', path: () => `/surface/facilities/${mine}/interior`, body: { modules: [mod('foundry', 4, 0)] }, status: 400, error: 'Module 1 : la case est hors du sol', rule: 'none' },
  { what: 'two modules on one cell', who: 'rich', method: 'PUT', path: () => `/surface/facilities/${mine}/interior`, body: { modules: [mod('foundry', 1, 1), mod('extractor', 1, 1)] }, status: 400, error: 'Module 2 : la case porte déjà un module', rule: 'none' },
  { what: 'conveyor with a spaced direction', who: 'rich', method: 'PUT', path: () => `/surface/facilities/${mine}/interior`, body: { modules: [mod('conveyor', 50, 50, { direction: '1, 0' })] }, status: 400, error: 'Module 1 : la direction du convoyeur doit être une case « x,z »', rule: 'none' },
  { what: 'conveyor leaving the floor', who: 'rich', method: 'PUT', path: () => `/surface/facilities/${mine}/interior`, body: { modules: [mod('conveyor', 50, 50, { direction: '0,4' })] }, status: 400, error: "Module 1 : la case d'arrivée du convoyeur est hors du sol", rule: 'none' },
  { what: 'conveyor stored at a module cell', who: 'rich', method: 'PUT', path: () => `/surface/facilities/${mine}/interior`, body: { modules: [mod('conveyor', 0, 0, { direction: '1,0' })] }, status: 400, error: 'Module 1 : la case de départ du convoyeur est hors du sol', rule: 'none' },
  { what: 'second outgoing conveyor of a cell', who: 'rich', method: 'PUT', path: () => `/surface/facilities/${mine}/interior`, body: { modules: [mod('conveyor', 50, 50, { direction: '1,0' }), mod('conveyor', 50, 50, { direction: '0,1' })] }, status: 400, error: "Module 2 : une case n'a qu'un convoyeur sortant", rule: 'none' },
  { what: 'level-2 extractor without advanced mining', who: 'rich', method: 'PUT', path: () => `/surface/facilities/${mine}/interior`, body: { modules: [mod('extractor', 0, 0, { level: 2 })] }, status: 403, error: 'tech required: advanced_mining', rule: 'tech' },
  { what: 'level-2 foundry', who: 'rich', method: 'PUT', path: () => `/surface/facilities/${mine}/interior`, body: { modules: [mod('foundry', 0, 0, { level: 2 })] }, status: 400, error: 'Module 1 : le niveau doit être 1', rule: 'none' },
  { what: 'unknown module type', who: 'rich', method: 'PUT', path: () => `/surface/facilities/${mine}/interior`, body: { modules: [mod('reactor', 0, 0)] }, status: 400, error: /^Module 1 : le type de module doit être l'une de ces valeurs : (\w+, ){4}\w+$/, rule: 'none' },
  { what: 'direction on a plain module', who: 'rich', method: 'PUT', path: () => `/surface/facilities/${mine}/interior`, body: { modules: [mod('foundry', 0, 0, { direction: '1,0' })] }, status: 400, error: 'Module 1 : seul un convoyeur a une direction', rule: 'none' },
  { what: 'half a cell', who: 'rich', method: 'PUT', path: () => `/surface/facilities/${mine}/interior`, body: { modules: [mod('foundry', 0.5, 0)] }, status: 400, error: 'Module 1 : la case x doit être un nombre entier', rule: 'none' },
  { what: 'modules not in a list', who: 'rich', method: 'PUT', path: () => `/surface/facilities/${mine}/interior`, body: { modules: {} }, status: 400, error: 'La liste des modules doit être une liste', rule: 'none' },
  // Ships, co-op, admin
  { what: 'unknown ship route', who: 'rich', method: 'DELETE', path: '/ships/routes/s-777', status: 404, error: 'ship route not found', rule: 'notFound' },
  { what: 'inventory of a building that is no warehouse', who: 'rich', method: 'GET', path: () => `/ships/warehouse/${mine}/inventory`, status: 404, error: 'warehouse not found', rule: 'notFound' },
  { what: 'unknown invitation code', who: 'fresh', method: 'POST', path: '/coop/join/no-such-code', status: 404, error: 'invite not found', rule: 'notFound' },
  { what: 'admin check by a player', who: 'rich', method: 'GET', path: '/admin/me', status: 403, error: 'forbidden', rule: 'forbidden' },
  { what: 'reset by a player', who: 'rich', method: 'POST', path: '/admin/reset-player', body: { username: 'broke_one' }, status: 403, error: 'forbidden', rule: 'forbidden' },
  { what: 'reset of an unknown player', who: 'admin', method: 'POST', path: '/admin/reset-player', body: { username: 'nobody_here' }, status: 404, error: 'player not found', rule: 'notFound' },
  { what: 'reset to negative credits', who: 'admin', method: 'POST', path: '/admin/reset-player', body: { username: 'broke_one', resetCreditsTo: -5 }, status: 400, error: 'Le solde de crédits doit être au moins 0', rule: 'none' },
];

let brokeIds: string[] = [];

describe('refusals', () => {
  let adminToken = '';
  beforeAll(async () => {
    brokeIds = (await broke.ok('GET', '/surface/planets/p-1-1/facilities')).facilities.filter((f: any) => f.facilityType === 'mining_building').map((f: any) => f.id);
    adminToken = (await call(server.url, 'POST', '/auth/login', { email: 'root_admin@example.test', password: 'correct horse' })).body.accessToken;
  });

  it.each(cases)('$what: $status', async (c) => {
    const tokens: Record<Who, string | undefined> = { none: undefined, badToken: 'x'.repeat(43), rich: rich.token, broke: broke.token, fresh: fresh.token, admin: adminToken };
    const path = typeof c.path === 'function' ? c.path() : c.path;
    const body = typeof c.body === 'function' ? (c.body as () => unknown)() : c.body;
    const headers: Record<string, string> = { 'Content-Type': 'application/json' };
    const token = tokens[c.who];
    if (token) headers.Authorization = `Bearer ${token}`;
    const res = await fetch(`${server.url}/api${path}`, { method: c.method, headers, body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body) });
    const answer = (await res.json()) as { error: string };
    expect(res.status).toBe(c.status);
    expect(Object.keys(answer)).toEqual(['error']);
    if (typeof c.error === 'string') expect(answer.error).toBe(c.error);
    else expect(answer.error).toMatch(c.error);
    expect(ruleOf(answer.error)).toBe(c.rule);
  });

  it('refused requests change nothing', async () => {
    expect((await rich.ok('GET', '/economy/state')).company.credits).toBe(1000 - 600 - 250);
    expect((await broke.ok('GET', '/economy/state')).company.credits).toBe(100);
    expect((await rich.ok('GET', '/surface/planets/p-1-1/facilities')).facilities).toHaveLength(2);
    expect((await rich.ok('GET', `/surface/facilities/${mine}/interior`)).modules).toEqual([]);
    expect(await fresh.ok('GET', '/economy/state')).toEqual({ needsSetup: true });
    expect((await rich.ok('GET', '/surface/planets/p-1-1/routes')).routes).toHaveLength(1);
  });

  it.each([
    ['an accented name', 'Zoé', 'Zoé'],
    ['another script', 'Ярослав', 'Ярослав'],
    // e and a combining acute accent: kept as the one letter é, so it is the same name as above
    ['a combining accent', 'Zoe\u0301_2', 'Zoé_2'],
  ])('a pseudo with letters of any script is accepted: %s', async (_what, typed, stored) => {
    const answer = await call(server.url, 'POST', '/auth/register', { username: typed, email: `${Math.random().toString(36).slice(2)}@x.io`, password: 'longenough' });
    expect(answer.status).toBe(201);
    expect(answer.body.player.username).toBe(stored);
  });

  it('the same name with a combining accent is taken once the precomposed one is', async () => {
    const first = await call(server.url, 'POST', '/auth/register', { username: 'Léa_x', email: 'lea1@x.io', password: 'longenough' });
    expect(first.status).toBe(201);
    const again = await call(server.url, 'POST', '/auth/register', { username: 'Le\u0301a_x', email: 'lea2@x.io', password: 'longenough' });
    expect(again.status).toBe(409);
  });

  it('a level-2 extractor is accepted once advanced mining is researched', async () => {
    const p = await founder(server.url);
    const { facility } = await p.ok('POST', '/surface/planets/p-1-1/facilities', { facilityType: 'mining_building', phi: 1, theta: 1 });
    // 1000 - 300 = 700; transport 250, metallurgy 500 would not fit: top the company up through an admin reset.
    await call(server.url, 'POST', '/admin/reset-player', { username: p.username, resetCreditsTo: 5000 }, adminToken);
    const again = await p.ok('POST', '/surface/planets/p-1-1/facilities', { facilityType: 'mining_building', phi: 1, theta: 1 });
    expect(again.warehouse).toBeDefined(); // the reset removed the first building and its warehouse
    for (const tech of ['basic_transport', 'metallurgy', 'advanced_mining']) await p.ok('POST', `/research/${tech}`);
    const saved = await p.ok('PUT', `/surface/facilities/${again.facility.id}/interior`, { modules: completeChain([2, 2]) });
    expect(saved.modules.filter((m: any) => m.moduleType === 'extractor').map((m: any) => m.level)).toEqual([2, 2]);
    // Ids of deleted rows are never handed out again.
    expect(facility.id).not.toBe(again.facility.id);
  });
});

describe('bodiless requests', () => {
  it.each([
    ['an empty body', ''],
    ['no body at all', undefined],
    ['an empty object', '{}'],
  ])('accepts %s with the JSON content type', async (_name, body) => {
    const p = await founder(server.url);
    const res = await fetch(`${server.url}/api/research/basic_transport`, { method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${p.token}` }, body });
    expect(res.status).toBe(200);
    expect(((await res.json()) as { unlockedTechs: string[] }).unlockedTechs).toEqual(['basic_transport']);
    const del = await fetch(`${server.url}/api/ships/routes/s-999999`, { method: 'DELETE', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${p.token}` }, body });
    expect(del.status).toBe(404);
  });
});

describe('French refusal texts', () => {
  // Every sentence the schema translation can make, for every field it names: none may fall under
  // a client rule, or the player would see that rule's generic message instead.
  const keywords: [string, Record<string, unknown>][] = [
    ['required', {}],
    ['type', { type: 'integer' }],
    ['minLength', { limit: 8 }],
    ['maxLength', { limit: 60 }],
    ['pattern', {}],
    ['minimum', { limit: -2 * Math.PI }],
    ['exclusiveMaximum', { limit: 2 * Math.PI }],
    ['enum', { allowedValues: ['extractor', 'foundry', 'constructor', 'landing_pad', 'conveyor'] }],
    ['maxItems', { limit: 400 }],
    ['additionalProperties', { additionalProperty: 'not found invalid route' }],
    ['unknownKeyword', {}],
  ];
  const fields = ['username', 'email', 'password', 'name', 'facilityType', 'phi', 'theta', 'fromFacilityId', 'toFacilityId', 'modules', 'modules/3/moduleType', 'modules/0/direction', 'resetCreditsTo', 'wipeActionLog', 'planetId', 'facilityId', 'warehouseId', 'techId', 'routeId', 'code', 'resource', 'region', 'someFieldNotListed', 'constructor', '__proto__', ''];

  it('reach the player as they are', () => {
    expect(fieldLabels.length).toBeGreaterThan(20);
    for (const [keyword, params] of keywords) {
      for (const field of fields) {
        for (const context of ['body', 'querystring', 'params']) {
          const { text } = issueText({ keyword, instancePath: field ? `/${field}` : '', params }, context);
          expect(text, `${keyword} ${field}`).toMatch(/^[A-ZÉ]/);
          expect(ruleOf(text), text).toBe('none');
          // What the request carried is never repeated.
          expect(text).not.toContain('not found invalid route');
          expect(text).not.toMatch(/native code|undefined|\[object/);
        }
      }
    }
    expect(ruleOf(tooManyText(12.2))).toBe('none');
    expect(tooManyText(12.2)).toBe('Trop de tentatives, réessayez dans 13 s');
  });
});
