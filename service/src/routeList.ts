// The API's own list of its routes, as fastify registers them: what the hostile-input test
// walks, so that a route added later is covered without anyone listing it.
import type { FastifyInstance } from 'fastify';

export interface ApiRoute {
  method: string;
  /** The path as registered, with its parameters (`/api/surface/facilities/:facilityId`). */
  path: string;
  /** The fields the body schema names; empty for a route without one. */
  bodyFields: string[];
}

/** Fills the returned list with every route registered under /api/ from now on (HEAD twins aside). */
export function collectApiRoutes(app: FastifyInstance): ApiRoute[] {
  const routes: ApiRoute[] = [];
  app.addHook('onRoute', (route) => {
    if (!route.url.startsWith('/api/')) return;
    const body = (route.schema?.body ?? null) as { properties?: Record<string, unknown> } | null;
    for (const method of [route.method].flat()) {
      if (method === 'HEAD') continue;
      routes.push({ method, path: route.url, bodyFields: Object.keys(body?.properties ?? {}) });
    }
  });
  return routes;
}
