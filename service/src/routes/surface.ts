// The surface routes: facilities on planet surfaces, the transport routes between them, planet
// statistics and the interior module lists of mining buildings. The rows themselves and the
// queries other modules share are in facilities.ts.
import type { FastifyInstance } from 'fastify';
import { ResearchCatalogue } from '@vexmoor/rules/research';
import { facilityCost } from '@vexmoor/rules/facilities';
import { TWO_PI, normaliseTheta } from '@vexmoor/rules/angles';
import { conveyorSource, interiorModuleTypes, isInteriorCell, parseDirection } from '@vexmoor/rules/chain';
import {
  ApiError,
  type CompanyRow,
  type ServiceContext,
  companyOf,
  logAction,
  noBody,
  noQuery,
  forbidden,
  notFound,
  params,
  rowId,
  unlockedTechs,
  wireId,
} from '../common';
import type { Db } from '../db';
import { actingTokenHash } from './auth';
import { miningDeposit } from '../placement';
import { chargeInterior, debit } from '../charges';
import {
  type FacilityRow,
  type ModuleRow,
  chainModule,
  deleteFacilities,
  facilityRecord,
  isActive,
  loadModules,
  moduleRecord,
  openSalesRoute,
  ownFacility,
  placeableTypes,
  reopenSalesRoute,
} from '../facilities';

/** The warehouse stands this far (radians of polar angle) from the first facility of a planet. */
const warehouseOffset = 0.25;

function planetOf(ctx: ServiceContext, planetId: string): string {
  if (!ctx.world.planets.has(planetId)) throw notFound('planet');
  return planetId;
}

function ownMiningBuilding(db: Db, company: CompanyRow, wire: unknown): FacilityRow {
  const f = ownFacility(db, company, wire);
  if (f.facility_type !== 'mining_building') throw new ApiError(400, 'Seul un bâtiment minier a un intérieur');
  return f;
}

interface ModuleInput {
  moduleType: string;
  x: number;
  z: number;
  level: number;
  direction?: string | null;
}

const cellNumber = { type: 'integer', minimum: -1000, maximum: 1000 } as const;

const interiorBody = {
  type: 'object',
  additionalProperties: false,
  required: ['modules'],
  properties: {
    modules: {
      type: 'array',
      maxItems: 400,
      items: {
        type: 'object',
        additionalProperties: false,
        required: ['moduleType', 'x', 'z', 'level'],
        properties: {
          // Ids of a sent list are ignored: the stored list gets new ones.
          id: { type: ['string', 'number', 'null'] },
          moduleType: { type: 'string', enum: [...interiorModuleTypes] },
          x: cellNumber,
          z: cellNumber,
          level: { type: 'integer', minimum: 1, maximum: 100 },
          direction: { type: ['string', 'null'], maxLength: 32 },
        },
      },
    },
  },
} as const;

/**
 * Checks a module list against a building of `level`: cells inside the floor, one module a cell,
 * conveyors between two floor cells with at most one leaving a cell, extractor level 2 only with
 * advanced mining, every other module at level 1.
 */
export function checkModules(modules: ModuleInput[], buildingLevel: number, techs: Set<string>): void {
  const occupied = new Set<string>();
  const outgoing = new Set<string>();
  modules.forEach((m, i) => {
    // The refusals say what to change, in French, naming the module by its place in the list from 1.
    const at = `Module ${i + 1} :`;
    if (m.moduleType === 'conveyor') {
      const from = conveyorSource(m);
      const to = parseDirection(m.direction);
      if (!isInteriorCell(buildingLevel, from.x, from.z)) throw new ApiError(400, `${at} la case de départ du convoyeur est hors du sol`);
      if (!to) throw new ApiError(400, `${at} la direction du convoyeur doit être une case « x,z »`);
      if (!isInteriorCell(buildingLevel, to.x, to.z)) throw new ApiError(400, `${at} la case d'arrivée du convoyeur est hors du sol`);
      if (to.x === from.x && to.z === from.z) throw new ApiError(400, `${at} le convoyeur mène à sa propre case`);
      const key = `${from.x},${from.z}`;
      if (outgoing.has(key)) throw new ApiError(400, `${at} une case n'a qu'un convoyeur sortant`);
      outgoing.add(key);
      if (m.level !== 1) throw new ApiError(400, `${at} le niveau doit être 1`);
      return;
    }
    if (m.direction !== undefined && m.direction !== null) throw new ApiError(400, `${at} seul un convoyeur a une direction`);
    if (!isInteriorCell(buildingLevel, m.x, m.z)) throw new ApiError(400, `${at} la case est hors du sol`);
    const key = `${m.x},${m.z}`;
    if (occupied.has(key)) throw new ApiError(400, `${at} la case porte déjà un module`);
    occupied.add(key);
    if (m.moduleType === 'extractor' && m.level === 2) {
      if (!techs.has('advanced_mining')) throw new ApiError(403, 'tech required: advanced_mining');
    } else if (m.level !== 1) {
      throw new ApiError(400, `${at} le niveau doit être 1${m.moduleType === 'extractor' ? ' ou 2' : ''}`);
    }
  });
}

/** Whether a sent list is the stored one, module for module in the same order (ids aside). */
function sameModules(stored: ModuleRow[], sent: ModuleInput[]): boolean {
  if (stored.length !== sent.length) return false;
  return stored.every((m, i) => {
    const n = sent[i];
    const direction = n.direction ?? null;
    return m.module_type === n.moduleType && m.x === n.x && m.z === n.z && m.level === n.level && m.direction === direction;
  });
}

export function registerSurfaceRoutes(app: FastifyInstance, ctx: ServiceContext): void {
  const { db } = ctx;
  const planetParams = params('planetId');
  const facilityParams = params('facilityId');

  app.get<{ Params: { planetId: string } }>('/surface/planets/:planetId/facilities', { schema: { params: planetParams, querystring: noQuery } }, async (request) => {
    const { company } = companyOf(ctx, request);
    const planetId = planetOf(ctx, request.params.planetId);
    const rows = db.prepare('SELECT * FROM facilities WHERE company_id = ? AND planet_id = ? ORDER BY id').all(company.id, planetId) as FacilityRow[];
    return { facilities: rows.map(facilityRecord) };
  });

  app.post<{ Params: { planetId: string }; Body: { facilityType: string; phi: number; theta: number } }>(
    '/surface/planets/:planetId/facilities',
    {
      schema: {
        params: planetParams,
        querystring: noQuery,
        body: {
          type: 'object',
          additionalProperties: false,
          required: ['facilityType', 'phi', 'theta'],
          properties: {
            facilityType: { type: 'string', maxLength: 64 },
            phi: { type: 'number', minimum: 0, maximum: Math.PI },
            // An azimuth is folded into [0, 2π) before it is stored: one computed just below 2π
            // may round to 2π exactly, and a turn either way names the same place.
            theta: { type: 'number', minimum: -TWO_PI, maximum: 2 * TWO_PI },
          },
        },
      },
    },
    async (request, reply) => {
      const { player, company } = companyOf(ctx, request);
      const planetId = planetOf(ctx, request.params.planetId);
      const { facilityType } = request.body;
      let phi = request.body.phi;
      let theta = normaliseTheta(request.body.theta);
      if (!placeableTypes().includes(facilityType)) throw new ApiError(400, 'Ce type de bâtiment ne peut pas être construit');
      const cost = facilityCost(facilityType);
      const result = db.transaction(() => {
        // A building that a technology unlocks needs that technology.
        const techs = unlockedTechs(db, company.id);
        const missing = ResearchCatalogue.filter((t) => t.unlocks.includes(facilityType) && !techs.has(t.id)).map((t) => t.id);
        if (missing.length > 0) throw new ApiError(403, `tech required: ${missing.join(', ')}`);
        if (facilityType === 'mining_building' && !ctx.placeAnywhere) {
          // A mining building stands exactly on the free ore deposit it was placed on.
          const deposit = miningDeposit(db, company.id, ctx.world.planets.get(planetId)!, phi, theta);
          phi = deposit.phi;
          theta = deposit.theta;
        }
        debit(db, company.id, cost);
        const now = Date.now();
        const insert = db.prepare('INSERT INTO facilities (company_id, planet_id, facility_type, phi, theta, level, created_at) VALUES (?, ?, ?, ?, ?, 1, ?)');
        const id = Number(insert.run(company.id, planetId, facilityType, phi, theta, now).lastInsertRowid);
        let warehouse: FacilityRow | undefined;
        const hasWarehouse = db.prepare("SELECT 1 FROM facilities WHERE company_id = ? AND planet_id = ? AND facility_type = 'warehouse'").get(company.id, planetId);
        if (!hasWarehouse) {
          // The planet's first facility brings its warehouse, a little towards the equator, and the
          // warehouse its ship route to the system market.
          const wPhi = phi < Math.PI / 2 ? phi + warehouseOffset : phi - warehouseOffset;
          const wId = Number(insert.run(company.id, planetId, 'warehouse', wPhi, theta, now).lastInsertRowid);
          openSalesRoute(db, company.id, wId);
          warehouse = db.prepare('SELECT * FROM facilities WHERE id = ?').get(wId) as FacilityRow;
        } else {
          reopenSalesRoute(db, company.id, planetId);
        }
        logAction(db, player.id, 'place_facility', { planetId, facilityType, facilityId: wireId('f', id), cost });
        return { facility: db.prepare('SELECT * FROM facilities WHERE id = ?').get(id) as FacilityRow, warehouse };
      })();
      ctx.realtime.surfaceChanged(player.id, planetId, actingTokenHash(request));
      reply.code(201);
      return { facility: facilityRecord(result.facility), ...(result.warehouse ? { warehouse: facilityRecord(result.warehouse) } : {}) };
    },
  );

  app.delete<{ Params: { facilityId: string } }>('/surface/facilities/:facilityId', { schema: { params: facilityParams, querystring: noQuery, body: noBody } }, async (request) => {
    const { player, company } = companyOf(ctx, request);
    const counts = db.transaction(() => {
      const f = ownFacility(db, company, request.params.facilityId);
      if (f.facility_type === 'warehouse') {
        const others = db.prepare("SELECT COUNT(*) AS n FROM facilities WHERE company_id = ? AND planet_id = ? AND facility_type <> 'warehouse'").get(company.id, f.planet_id) as { n: number };
        // Its stock is where the planet's buildings deliver: it goes last.
        if (others.n > 0) throw new ApiError(409, 'forbidden: the warehouse still serves facilities on this planet');
      }
      const c = deleteFacilities(db, [f.id]);
      logAction(db, player.id, 'delete_facility', { facilityId: wireId('f', f.id), planetId: f.planet_id });
      return { ...c, planetId: f.planet_id };
    })();
    ctx.realtime.surfaceChanged(player.id, counts.planetId, actingTokenHash(request));
    return { ok: true, deletedRoutes: counts.routes };
  });

  app.get<{ Params: { planetId: string } }>('/surface/planets/:planetId/routes', { schema: { params: planetParams, querystring: noQuery } }, async (request) => {
    const { company } = companyOf(ctx, request);
    const planetId = planetOf(ctx, request.params.planetId);
    const rows = db.prepare('SELECT id, from_facility_id, to_facility_id FROM routes WHERE company_id = ? AND planet_id = ? ORDER BY id').all(company.id, planetId) as {
      id: number;
      from_facility_id: number;
      to_facility_id: number;
    }[];
    return { routes: rows.map((r) => ({ id: wireId('r', r.id), fromFacilityId: wireId('f', r.from_facility_id), toFacilityId: wireId('f', r.to_facility_id) })) };
  });

  // Every transport route of the company, on every planet, with what it joins.
  app.get('/surface/routes', { schema: { querystring: noQuery } }, async (request) => {
    const { company } = companyOf(ctx, request);
    const rows = db
      .prepare(
        `SELECT r.id, r.planet_id, r.from_facility_id, r.to_facility_id, a.facility_type AS from_type, b.facility_type AS to_type
         FROM routes r JOIN facilities a ON a.id = r.from_facility_id JOIN facilities b ON b.id = r.to_facility_id
         WHERE r.company_id = ? ORDER BY r.planet_id, r.id`,
      )
      .all(company.id) as { id: number; planet_id: string; from_facility_id: number; to_facility_id: number; from_type: string; to_type: string }[];
    return {
      routes: rows.map((r) => ({
        id: wireId('r', r.id),
        planetId: r.planet_id,
        fromFacilityId: wireId('f', r.from_facility_id),
        fromFacilityType: r.from_type,
        toFacilityId: wireId('f', r.to_facility_id),
        toFacilityType: r.to_type,
      })),
    };
  });

  app.delete<{ Params: { routeId: string } }>('/surface/routes/:routeId', { schema: { params: params('routeId'), querystring: noQuery, body: noBody } }, async (request) => {
    const { player, company } = companyOf(ctx, request);
    const planetId = db.transaction(() => {
      const id = rowId('r', request.params.routeId);
      const row = id === null ? undefined : (db.prepare('SELECT company_id, planet_id FROM routes WHERE id = ?').get(id) as { company_id: number; planet_id: string } | undefined);
      if (!row) throw notFound('route');
      if (row.company_id !== company.id) throw forbidden();
      db.prepare('DELETE FROM routes WHERE id = ?').run(id);
      logAction(db, player.id, 'delete_route', { routeId: request.params.routeId });
      return row.planet_id;
    })();
    ctx.realtime.surfaceChanged(player.id, planetId, actingTokenHash(request));
    return { ok: true };
  });

  app.post<{ Body: { fromFacilityId: string; toFacilityId: string } }>(
    '/surface/routes',
    {
      schema: {
        querystring: noQuery,
        body: {
          type: 'object',
          additionalProperties: false,
          required: ['fromFacilityId', 'toFacilityId'],
          properties: { fromFacilityId: { type: 'string', maxLength: 64 }, toFacilityId: { type: 'string', maxLength: 64 } },
        },
      },
    },
    async (request, reply) => {
      const { player, company } = companyOf(ctx, request);
      const route = db.transaction(() => {
        const from = ownFacility(db, company, request.body.fromFacilityId);
        const to = ownFacility(db, company, request.body.toFacilityId);
        if (from.id === to.id) throw new ApiError(400, 'Une liaison relie deux bâtiments différents');
        if (from.planet_id !== to.planet_id) throw new ApiError(400, "Les deux bâtiments d'une liaison doivent être sur la même planète");
        if (!unlockedTechs(db, company.id).has('basic_transport')) throw new ApiError(403, 'tech required: basic_transport');
        // A route links two facilities whichever way it was drawn.
        const dup = db
          .prepare('SELECT 1 FROM routes WHERE (from_facility_id = ? AND to_facility_id = ?) OR (from_facility_id = ? AND to_facility_id = ?)')
          .get(from.id, to.id, to.id, from.id);
        if (dup) throw new ApiError(409, 'route already exists');
        const id = Number(db.prepare('INSERT INTO routes (company_id, planet_id, from_facility_id, to_facility_id) VALUES (?, ?, ?, ?)').run(company.id, from.planet_id, from.id, to.id).lastInsertRowid);
        reopenSalesRoute(db, company.id, from.planet_id);
        logAction(db, player.id, 'create_route', { routeId: wireId('r', id) });
        return { id: wireId('r', id), fromFacilityId: wireId('f', from.id), toFacilityId: wireId('f', to.id), planetId: from.planet_id };
      })();
      ctx.realtime.surfaceChanged(player.id, route.planetId, actingTokenHash(request));
      reply.code(201);
      return { route };
    },
  );

  app.get<{ Params: { planetId: string } }>('/surface/planets/:planetId/stats', { schema: { params: planetParams, querystring: noQuery } }, async (request) => {
    const { company } = companyOf(ctx, request);
    const planetId = planetOf(ctx, request.params.planetId);
    const rows = db.prepare('SELECT * FROM facilities WHERE company_id = ? AND planet_id = ? ORDER BY id').all(company.id, planetId) as FacilityRow[];
    const tick = db.prepare('SELECT figures FROM planet_ticks WHERE company_id = ? AND planet_id = ?').get(company.id, planetId) as { figures: string } | undefined;
    const credits = (db.prepare('SELECT credits FROM companies WHERE id = ?').get(company.id) as { credits: number }).credits;
    return {
      planetId,
      credits,
      perTick: tick ? (JSON.parse(tick.figures) as Record<string, number>) : {},
      facilities: rows.map((f) => ({ facilityId: wireId('f', f.id), active: isActive(db, f) })),
    };
  });

  app.get<{ Params: { facilityId: string } }>('/surface/facilities/:facilityId/interior', { schema: { params: facilityParams, querystring: noQuery } }, async (request) => {
    const { company } = companyOf(ctx, request);
    const f = ownMiningBuilding(db, company, request.params.facilityId);
    return { modules: loadModules(db, f.id).map(moduleRecord) };
  });

  app.put<{ Params: { facilityId: string }; Body: { modules: ModuleInput[] } }>(
    '/surface/facilities/:facilityId/interior',
    { schema: { params: facilityParams, querystring: noQuery, body: interiorBody } },
    async (request) => {
      const { player, company } = companyOf(ctx, request);
      const result = db.transaction(() => {
        const f = ownMiningBuilding(db, company, request.params.facilityId);
        const modules = request.body.modules;
        const stored = loadModules(db, f.id);
        // The list as it is stored already: nothing is written, charged or announced.
        if (sameModules(stored, modules)) return { planetId: f.planet_id, modules: stored.map(moduleRecord), changed: false };
        checkModules(modules, f.level, unlockedTechs(db, company.id));
        // modules added over the stored list are paid for; moving or removing them is free
        const cost = chargeInterior(db, company.id, stored.map(chainModule), modules);
        db.prepare('DELETE FROM interior_modules WHERE facility_id = ?').run(f.id);
        const insert = db.prepare('INSERT INTO interior_modules (facility_id, position, module_type, x, z, level, direction) VALUES (?, ?, ?, ?, ?, ?, ?)');
        modules.forEach((m, i) => insert.run(f.id, i, m.moduleType, m.x, m.z, m.level, m.moduleType === 'conveyor' ? m.direction : null));
        logAction(db, player.id, 'put_interior', { facilityId: wireId('f', f.id), modules: modules.length, cost });
        return { planetId: f.planet_id, modules: loadModules(db, f.id).map(moduleRecord), changed: true };
      })();
      if (result.changed) ctx.realtime.surfaceChanged(player.id, result.planetId, actingTokenHash(request));
      return { modules: result.modules };
    },
  );

}
