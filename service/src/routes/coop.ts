// Co-operative empires: a member hands out single-use invitation codes valid 24 hours; the
// player who redeems one moves into the inviter's empire. Only code hashes are stored.
import crypto from 'node:crypto';
import type { FastifyInstance } from 'fastify';
import { ApiError, type ServiceContext, logAction, noBody, noQuery, notFound, params, playerOf, sha256 } from '../common';

export const inviteLifetimeMs = 24 * 60 * 60 * 1000;
/** Unused, unexpired codes a player may hold at once. */
export const openInvitesPerPlayer = 20;

export function registerCoopRoutes(app: FastifyInstance, ctx: ServiceContext): void {
  const { db } = ctx;

  app.post('/coop/invite', { schema: { querystring: noQuery, body: noBody } }, async (request, reply) => {
    const player = playerOf(request);
    const code = crypto.randomBytes(16).toString('base64url');
    const now = ctx.now();
    const expiresAt = now + inviteLifetimeMs;
    db.transaction(() => {
      const open = db.prepare('SELECT COUNT(*) AS n FROM invites WHERE inviter_id = ? AND used_by IS NULL AND expires_at > ?').get(player.id, now) as { n: number };
      if (open.n >= openInvitesPerPlayer) throw new ApiError(429, `Trop d'invitations en cours (${openInvitesPerPlayer} au plus) : attendez qu'une expire`);
      db.prepare('INSERT INTO invites (code_hash, empire_id, inviter_id, expires_at) VALUES (?, ?, ?, ?)').run(sha256(code), player.empireId, player.id, expiresAt);
      logAction(db, player.id, 'create_invite', { expiresAt });
    })();
    reply.code(201);
    return { token: code, expiresAt: new Date(expiresAt).toISOString() };
  });

  app.post<{ Params: { code: string } }>('/coop/join/:code', { schema: { params: params('code'), querystring: noQuery, body: noBody } }, async (request) => {
    const player = playerOf(request);
    const moved = db.transaction(() => {
      const invite = db.prepare('SELECT empire_id, expires_at, used_by FROM invites WHERE code_hash = ?').get(sha256(request.params.code)) as
        | { empire_id: number; expires_at: number; used_by: number | null }
        | undefined;
      if (!invite || invite.used_by !== null || invite.expires_at <= ctx.now()) throw notFound('invite');
      const current = db.prepare('SELECT empire_id FROM players WHERE id = ?').get(player.id) as { empire_id: number };
      if (current.empire_id === invite.empire_id) throw new ApiError(409, 'membership already exists');
      const now = ctx.now();
      db.prepare('UPDATE invites SET used_by = ?, used_at = ? WHERE code_hash = ?').run(player.id, now, sha256(request.params.code));
      db.prepare('UPDATE players SET empire_id = ?, joined_empire_at = ? WHERE id = ?').run(invite.empire_id, now, player.id);
      // The codes the player handed out led into the empire it leaves: they end with its membership.
      const revoked = db.prepare('DELETE FROM invites WHERE inviter_id = ? AND used_by IS NULL').run(player.id).changes;
      // An owner who leaves hands the old empire to its longest-standing remaining member.
      const old = db.prepare('SELECT owner_id FROM empires WHERE id = ?').get(current.empire_id) as { owner_id: number | null };
      if (old.owner_id === player.id) {
        const heir = db.prepare('SELECT id FROM players WHERE empire_id = ? ORDER BY joined_empire_at, id LIMIT 1').get(current.empire_id) as { id: number } | undefined;
        db.prepare('UPDATE empires SET owner_id = ? WHERE id = ?').run(heir ? heir.id : null, current.empire_id);
      }
      logAction(db, player.id, 'join_empire', { empireId: invite.empire_id, revokedInvites: revoked });
      return { from: current.empire_id, to: invite.empire_id };
    })();
    ctx.realtime.playerMoved(player.id, moved.from, moved.to);
    return { ok: true, empireId: `e-${moved.to}` };
  });

  // A code handed out by mistake is taken back: one code, or all of the player's unused ones.
  app.delete<{ Params: { code: string } }>('/coop/invites/:code', { schema: { params: params('code'), querystring: noQuery, body: noBody } }, async (request) => {
    const player = playerOf(request);
    db.transaction(() => {
      const gone = db.prepare('DELETE FROM invites WHERE code_hash = ? AND inviter_id = ? AND used_by IS NULL').run(sha256(request.params.code), player.id).changes;
      if (gone === 0) throw notFound('invite');
      logAction(db, player.id, 'revoke_invite', {});
    })();
    return { ok: true };
  });

  app.delete('/coop/invites', { schema: { querystring: noQuery, body: noBody } }, async (request) => {
    const player = playerOf(request);
    const revoked = db.transaction(() => {
      const n = db.prepare('DELETE FROM invites WHERE inviter_id = ? AND used_by IS NULL').run(player.id).changes;
      logAction(db, player.id, 'revoke_invites', { revoked: n });
      return n;
    })();
    return { ok: true, revoked };
  });
}
