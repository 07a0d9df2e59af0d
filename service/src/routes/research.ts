// Research: the client's catalogue is the service's catalogue. A tech costs its credits and
// needs the techs it requires.
import type { FastifyInstance } from 'fastify';
import { ResearchCatalogue } from '@vexmoor/rules/research';
import { ApiError, type ServiceContext, companyOf, insufficientCredits, logAction, noBody, noQuery, notFound, params, unlockedTechs } from '../common';

export function registerResearchRoutes(app: FastifyInstance, ctx: ServiceContext): void {
  const { db } = ctx;

  const inCatalogueOrder = (techs: Set<string>): string[] => ResearchCatalogue.filter((t) => techs.has(t.id)).map((t) => t.id);

  app.get('/research', { schema: { querystring: noQuery } }, async (request) => {
    const { company } = companyOf(ctx, request);
    return { unlockedTechs: inCatalogueOrder(unlockedTechs(db, company.id)) };
  });

  app.post<{ Params: { techId: string } }>('/research/:techId', { schema: { params: params('techId'), querystring: noQuery, body: noBody } }, async (request) => {
    const { player, company } = companyOf(ctx, request);
    const tech = ResearchCatalogue.find((t) => t.id === request.params.techId);
    if (!tech) throw notFound('tech');
    return db.transaction(() => {
      const techs = unlockedTechs(db, company.id);
      if (techs.has(tech.id)) throw new ApiError(409, `research already exists: ${tech.id}`);
      const missing = tech.requires.filter((r) => !techs.has(r));
      if (missing.length > 0) throw new ApiError(403, `tech required: ${missing.join(', ')}`);
      const credits = (db.prepare('SELECT credits FROM companies WHERE id = ?').get(company.id) as { credits: number }).credits;
      if (credits < tech.cost) throw insufficientCredits(tech.cost);
      db.prepare('UPDATE companies SET credits = credits - ? WHERE id = ?').run(tech.cost, company.id);
      db.prepare('INSERT INTO research (company_id, tech_id, unlocked_at) VALUES (?, ?, ?)').run(company.id, tech.id, Date.now());
      logAction(db, player.id, 'research', { techId: tech.id, cost: tech.cost });
      techs.add(tech.id);
      return { ok: true, techId: tech.id, credits: credits - tech.cost, unlockedTechs: inCatalogueOrder(techs) };
    })();
  });
}
