// Ship routes: each warehouse sells a share of its stock at the system market every tick.
import type { FastifyInstance } from 'fastify';
import { type ServiceContext, companyOf, forbidden, logAction, noBody, noQuery, notFound, params, rowId, wireId } from '../common';
import type { FacilityRow } from '../facilities';
import { sortInventory } from './company';

export function registerShipRoutes(app: FastifyInstance, ctx: ServiceContext): void {
  const { db } = ctx;

  app.get('/ships/routes', { schema: { querystring: noQuery } }, async (request) => {
    const { company } = companyOf(ctx, request);
    const rows = db
      .prepare('SELECT s.id, s.warehouse_id, s.percent_to_send, s.last_sales, f.planet_id FROM ship_routes s JOIN facilities f ON f.id = s.warehouse_id WHERE s.company_id = ? ORDER BY s.id')
      .all(company.id) as {
      id: number;
      warehouse_id: number;
      percent_to_send: number;
      last_sales: string;
      planet_id: string;
    }[];
    return {
      routes: rows.map((r) => ({
        id: wireId('s', r.id),
        fromWarehouseId: wireId('f', r.warehouse_id),
        percentToSend: r.percent_to_send,
        planetId: r.planet_id,
        // units of each resource this route sold at the last tick (empty before its first tick)
        soldLastTick: JSON.parse(r.last_sales) as Record<string, number>,
      })),
    };
  });

  app.delete<{ Params: { routeId: string } }>('/ships/routes/:routeId', { schema: { params: params('routeId'), querystring: noQuery, body: noBody } }, async (request) => {
    const { player, company } = companyOf(ctx, request);
    db.transaction(() => {
      const id = rowId('s', request.params.routeId);
      const row = id === null ? undefined : (db.prepare('SELECT company_id FROM ship_routes WHERE id = ?').get(id) as { company_id: number } | undefined);
      if (!row) throw notFound('ship route');
      if (row.company_id !== company.id) throw forbidden();
      db.prepare('DELETE FROM ship_routes WHERE id = ?').run(id);
      logAction(db, player.id, 'delete_ship_route', { routeId: request.params.routeId });
    })();
    return { ok: true };
  });

  app.get<{ Params: { warehouseId: string } }>(
    '/ships/warehouse/:warehouseId/inventory',
    { schema: { params: params('warehouseId'), querystring: noQuery } },
    async (request) => {
      const { company } = companyOf(ctx, request);
      const id = rowId('f', request.params.warehouseId);
      const f = id === null ? undefined : (db.prepare('SELECT * FROM facilities WHERE id = ?').get(id) as FacilityRow | undefined);
      if (!f || f.facility_type !== 'warehouse') throw notFound('warehouse');
      if (f.company_id !== company.id) throw forbidden();
      const rows = db.prepare('SELECT resource_type AS resourceType, amount FROM inventory WHERE warehouse_id = ?').all(f.id) as { resourceType: string; amount: number }[];
      return { warehouseId: wireId('f', f.id), inventory: sortInventory(rows) };
    },
  );
}
