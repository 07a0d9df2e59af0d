// Administration: the administrators are the accounts promoted with "admin add" and those named
// with --admin that existed at start (see admins.ts). A reset wipes what a player built and
// researched and sets the company's credits; it is written to the administrator's action log.
import type { FastifyInstance, FastifyRequest } from 'fastify';
import { type ServiceContext, findCompany, forbidden, logAction, noQuery, notFound, playerOf } from '../common';
import { isStoredAdmin } from '../admins';
import { deleteFacilities } from '../facilities';

export function isAdmin(ctx: ServiceContext, playerId: number): boolean {
  return ctx.admins.has(playerId) || isStoredAdmin(ctx.db, playerId);
}

export function registerAdminRoutes(app: FastifyInstance, ctx: ServiceContext): void {
  const { db } = ctx;

  const requireAdmin = (request: FastifyRequest) => {
    const player = playerOf(request);
    if (!isAdmin(ctx, player.id)) throw forbidden();
    return player;
  };

  app.get('/admin/me', { schema: { querystring: noQuery } }, async (request) => {
    const player = requireAdmin(request);
    return { admin: true, username: player.username };
  });

  app.post<{ Body: { username: string; resetCreditsTo?: number; wipeActionLog?: boolean } }>(
    '/admin/reset-player',
    {
      schema: {
        querystring: noQuery,
        body: {
          type: 'object',
          additionalProperties: false,
          required: ['username'],
          properties: {
            username: { type: 'string', minLength: 1, maxLength: 64 },
            resetCreditsTo: { type: 'integer', minimum: 0, maximum: 1e12 },
            wipeActionLog: { type: 'boolean' },
          },
        },
      },
    },
    async (request) => {
      const admin = requireAdmin(request);
      const credits = request.body.resetCreditsTo ?? 0;
      const wipe = request.body.wipeActionLog ?? false;
      const { report, playerId, planets } = db.transaction(() => {
        const target = db.prepare('SELECT id, username FROM players WHERE username = ?').get(request.body.username) as { id: number; username: string } | undefined;
        if (!target) throw notFound('player');
        const company = findCompany(db, target.id);
        const deleted = {
          inventories: 0,
          facilities: 0,
          planetFacilities: 0,
          transportRoutes: 0,
          marketOrders: 0,
          marketTrades: 0,
          contracts: 0,
          researchUnlocks: 0,
          actionLog: 0,
        };
        let planets: string[] = [];
        if (company) {
          const facilities = db.prepare('SELECT id, planet_id FROM facilities WHERE company_id = ?').all(company.id) as { id: number; planet_id: string }[];
          planets = [...new Set(facilities.map((f) => f.planet_id))];
          deleted.planetFacilities = planets.length;
          const c = deleteFacilities(db, facilities.map((f) => f.id));
          // Ship routes are transport routes too; both kinds are counted together.
          const strayShips = db.prepare('DELETE FROM ship_routes WHERE company_id = ?').run(company.id).changes;
          const strayRoutes = db.prepare('DELETE FROM routes WHERE company_id = ?').run(company.id).changes;
          deleted.facilities = c.facilities;
          deleted.inventories = c.inventories;
          deleted.transportRoutes = c.routes + c.shipRoutes + strayShips + strayRoutes;
          deleted.researchUnlocks = db.prepare('DELETE FROM research WHERE company_id = ?').run(company.id).changes;
          db.prepare('DELETE FROM planet_ticks WHERE company_id = ?').run(company.id);
          db.prepare('UPDATE companies SET credits = ? WHERE id = ?').run(credits, company.id);
        }
        if (wipe) deleted.actionLog = db.prepare('DELETE FROM action_log WHERE player_id = ?').run(target.id).changes;
        logAction(db, admin.id, 'admin_reset_player', { admin: admin.username, target: target.username, credits, wipe });
        return {
          playerId: target.id,
          planets,
          report: {
            result: {
              username: target.username,
              ...(company ? { creditsAfterReset: credits } : {}),
              wipedActionLog: wipe,
              deleted,
            },
          },
        };
      })();
      for (const planetId of planets) ctx.realtime.surfaceChanged(playerId, planetId);
      return report;
    },
  );
}
