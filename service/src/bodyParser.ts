// Request bodies: JSON only, an empty body counts as none, and a large body is counted for its
// objects and keys before it is parsed.
import type { FastifyInstance } from 'fastify';
import { ApiError } from './common';

/** Bodies above this many characters are scanned for their number of objects, lists and keys. */
const structureScanFrom = 16 * 1024;
/** Objects and lists ('{', '['), and keys (':'), a body may hold; characters inside texts count too. */
const maxStructures = 4096;

function withinStructureLimit(text: string): boolean {
  let opens = 0;
  let keys = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 0x7b || c === 0x5b) {
      if (++opens > maxStructures) return false;
    } else if (c === 0x3a && ++keys > maxStructures) return false;
  }
  return true;
}

/** Replaces fastify's JSON parser with the service's own. */
export function installJsonBodyParser(app: FastifyInstance): void {
  // The client sends Content-Type: application/json on every request, bodiless ones included.
  app.removeContentTypeParser('application/json');
  app.addContentTypeParser('application/json', { parseAs: 'string' }, (_request, body, done) => {
    const text = typeof body === 'string' ? body : body.toString('utf8');
    if (text.trim() === '') {
      done(null, undefined);
      return;
    }
    // Parsing costs by the object and key: a large body with more of them than any request of
    // the game holds (an interior of 400 modules has about 2 800) is refused unread.
    if (text.length > structureScanFrom && !withinStructureLimit(text)) {
      done(new ApiError(400, 'invalid body: too many fields'), undefined);
      return;
    }
    try {
      done(null, JSON.parse(text));
    } catch {
      done(new ApiError(400, 'invalid JSON body'), undefined);
    }
  });
}
