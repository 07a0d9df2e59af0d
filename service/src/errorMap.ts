// How failures become answers: every error the service sends is `{ error: text }` with its
// status; only an unexpected failure is logged, and its details never reach the client.
import type { FastifyError, FastifyInstance, FastifyServerOptions } from 'fastify';
import { ApiError } from './common';
import { TooMany } from './limits';
import { validationText } from './validation';

/**
 * Failures fastify meets before a route runs: a path that is not valid URI encoding never
 * reaches a route, and a request it cannot read otherwise is refused as it is.
 */
export const frameworkErrors: NonNullable<FastifyServerOptions['frameworkErrors']> = (error, _request, reply) => {
  const answer = reply as unknown as { code(status: number): { send(body: unknown): void } };
  answer.code(400).send({ error: error.code === 'FST_ERR_BAD_URL' ? 'invalid url' : 'invalid request' });
};

/** The error answers of routes and hooks, and the answer for paths no route serves. */
export function installErrorMap(app: FastifyInstance, log: (line: string) => void): void {
  app.setErrorHandler((error: FastifyError, request, reply) => {
    if (error instanceof TooMany) reply.header('Retry-After', String(error.retryAfter));
    if (error instanceof ApiError) return reply.code(error.status).send({ error: error.message });
    // A schema failure says, in French and field by field, what to change.
    if (error.validation) return reply.code(400).send({ error: validationText(error.validation, error.validationContext) });
    const status = error.statusCode ?? 500;
    if (status === 413) return reply.code(413).send({ error: 'invalid body: too large' });
    if (status === 415) return reply.code(415).send({ error: 'invalid content type: application/json expected' });
    if (status >= 400 && status < 500) return reply.code(status).send({ error: `invalid request: ${error.code ?? 'bad request'}` });
    log(`[service] ${request.method} ${request.url} failed: ${error.stack ?? error.message}`);
    return reply.code(500).send({ error: 'internal error' });
  });

  app.setNotFoundHandler((request, reply) => {
    reply.code(404).send({ error: request.url.startsWith('/api/') ? 'route not found' : 'page not found' });
  });
}
