// Every API route needs a valid access token unless it says it is public
// (`config: { public: true }`); the signed-in player rides on the request.
import type { FastifyInstance } from 'fastify';
import { ApiError } from './common';
import type { Db } from './db';
import { bearerToken, playerForToken } from './routes/auth';

export function requireSignIn(api: FastifyInstance, db: Db, now: () => number): void {
  api.decorateRequest('player', null);
  api.addHook('onRequest', async (request) => {
    if (request.routeOptions.config?.public) return;
    const player = playerForToken(db, bearerToken(request.headers.authorization), now());
    if (!player) throw new ApiError(401, 'unauthorized');
    request.player = player;
  });
}
