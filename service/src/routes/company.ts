// The company and its balance, the shared star system with its market, and the order-book
// endpoints of the player market (not traded here yet: they answer empty lists).
import type { FastifyInstance } from 'fastify';
import { ApiError, type ServiceContext, findCompany, logAction, noQuery, notFound, playerOf } from '../common';
import type { Db } from '../db';
import { systemId } from '../world';

export const startingCredits = 1000;

const resourceOrder = ['metal_ore', 'metal_ingot', 'metal_plate'];

/** Sorts inventory entries: the metal chain first, then other types by name. */
export function sortInventory<T extends { resourceType: string }>(entries: T[]): T[] {
  const rank = (t: string): number => {
    const i = resourceOrder.indexOf(t);
    return i < 0 ? resourceOrder.length : i;
  };
  return entries.sort((a, b) => rank(a.resourceType) - rank(b.resourceType) || (a.resourceType < b.resourceType ? -1 : a.resourceType > b.resourceType ? 1 : 0));
}

/** The company's stock: the sum of its warehouses. */
export function companyInventory(db: Db, companyId: number): { resourceType: string; amount: number }[] {
  const rows = db
    .prepare(
      `SELECT i.resource_type AS resourceType, SUM(i.amount) AS amount FROM inventory i
       JOIN facilities f ON f.id = i.warehouse_id WHERE f.company_id = ? GROUP BY i.resource_type`,
    )
    .all(companyId) as { resourceType: string; amount: number }[];
  return sortInventory(rows);
}

// A company name: 1 to 60 characters once trimmed, printable (no control characters), stored
// trimmed, as the player sees it. The refusals say what to change, in French.
export function companyName(sent: string): string {
  const name = sent.trim();
  const length = [...name].length;
  if (length < 1 || length > 60) throw new ApiError(400, 'Le nom de la company doit compter de 1 à 60 caractères');
  if (/[\p{Cc}\p{Cs}\u2028\u2029]/u.test(name)) throw new ApiError(400, 'Le nom de la company ne doit pas contenir de caractères de contrôle');
  return name;
}

export function registerCompanyRoutes(app: FastifyInstance, ctx: ServiceContext): void {
  const { db, world } = ctx;

  app.get('/economy/state', { schema: { querystring: noQuery } }, async (request) => {
    const player = playerOf(request);
    const company = findCompany(db, player.id);
    if (!company) return { needsSetup: true };
    return {
      needsSetup: false,
      company: { id: `c-${company.id}`, name: company.name, credits: company.credits },
      inventory: companyInventory(db, company.id),
    };
  });

  app.post<{ Body: { name: string } }>(
    '/economy/company',
    {
      schema: {
        querystring: noQuery,
        body: { type: 'object', additionalProperties: false, required: ['name'], properties: { name: { type: 'string', maxLength: 400 } } },
      },
    },
    async (request, reply) => {
      const player = playerOf(request);
      const name = companyName(request.body.name);
      const company = db.transaction(() => {
        if (findCompany(db, player.id)) throw new ApiError(409, 'company already exists');
        const id = Number(db.prepare('INSERT INTO companies (player_id, name, credits, created_at) VALUES (?, ?, ?, ?)').run(player.id, name, startingCredits, Date.now()).lastInsertRowid);
        logAction(db, player.id, 'create_company', { name });
        return { id: `c-${id}`, name, credits: startingCredits };
      })();
      reply.code(201);
      return { company };
    },
  );

  const systemParams = { type: 'object', additionalProperties: false, required: ['id'], properties: { id: { type: 'string', maxLength: 32 } } };

  function systemFor(id: string) {
    if (id !== String(systemId)) throw notFound('system');
    return world.system;
  }

  app.get<{ Params: { id: string } }>('/world/system/:id', { schema: { params: systemParams, querystring: noQuery } }, async (request) => {
    const { market: _market, ...system } = systemFor(request.params.id);
    return system;
  });

  app.get<{ Params: { id: string } }>('/world/system/:id/market', { schema: { params: systemParams, querystring: noQuery } }, async (request) => {
    return { market: systemFor(request.params.id).market };
  });

  app.get<{ Querystring: { resource?: string; region?: string } }>(
    '/market/book',
    {
      schema: {
        querystring: {
          type: 'object',
          additionalProperties: false,
          properties: { resource: { type: 'string', maxLength: 64 }, region: { type: 'string', maxLength: 64 } },
        },
      },
    },
    async (request) => {
      playerOf(request);
      return { resource: request.query.resource ?? null, region: request.query.region ?? null, bids: [], asks: [] };
    },
  );

  app.get('/market/my-orders', { schema: { querystring: noQuery } }, async (request) => {
    playerOf(request);
    return { orders: [] };
  });
}
