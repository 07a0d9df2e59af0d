// Empire panel: the members of the player's co-operative with their presence and where they are,
// and the invitation code. It is the HUD's one piece on the realtime channel: it listens to
// presence and activity while it is open and stops listening when it closes. Every opening
// rebuilds the content, so activity is known only from the events received since then.
import { tr } from '../core/locale';
import { createInvite } from '../core/api';
import { requestSharedState, subscribeMemberPresence, subscribePlayerActivity } from '../core/realtime';
import { button, el } from '../core/dom';
import { withChildren } from './dom';
import { orderedReads } from './panelRefresh';

export const EMPIRE_CONTENT_ID = 'empire-content';
export const MEMBER_LIST_ID = 'empire-member-list';

/** How long the member list waits for the service's answer before it gives up. */
export const MEMBER_WAIT_MS = 10_000;
/** How long "Copié !" stays up. */
export const COPY_CONFIRM_MS = 2000;

export interface EmpireMember {
  playerId: string;
  username: string;
  online: boolean;
  role: string;
}

export interface MemberActivity {
  activity: string;
  planetName?: string;
}

export const EmpireState = {
  empireMembers: [] as EmpireMember[],
  memberActivity: new Map<string, MemberActivity>(),
  unsubscribePresence: null as (() => void) | null,
  unsubscribeActivity: null as (() => void) | null,
  /** Counts openings and closings: an answer for an earlier opening is dropped. */
  loadSeq: 0,
  waitTimer: null as ReturnType<typeof setTimeout> | null,
  copyTimer: null as ReturnType<typeof setTimeout> | null,
  /** Why the member list could not be read (a timeout, a refusal, the service's error text); null when it was. */
  failure: null as string | null,
};

const membersFailed = (): string => tr('empire.membersFailed');

const idText = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');

/** The usable members of a `request_state` answer; anything unreadable is left out. */
export function readMembers(answer: unknown): EmpireMember[] {
  const list = answer && typeof answer === 'object' ? (answer as { members?: unknown }).members : undefined;
  if (!Array.isArray(list)) return [];
  const members: EmpireMember[] = [];
  for (const m of list) {
    if (!m || typeof m !== 'object') continue;
    const playerId = idText((m as EmpireMember).playerId);
    if (!playerId) continue;
    const username = (m as EmpireMember).username;
    members.push({
      playerId,
      username: typeof username === 'string' ? username : String(username ?? ''),
      online: (m as EmpireMember).online === true,
      role: typeof (m as EmpireMember).role === 'string' ? (m as EmpireMember).role : '',
    });
  }
  return members;
}

/** Where a member is, from the last activity event: empty when none came since the opening. */
export function activityText(activity: MemberActivity | undefined): string {
  if (!activity) return '';
  if (activity.activity === 'surface') {
    const name = typeof activity.planetName === 'string' && activity.planetName !== '' ? activity.planetName : tr('empire.aPlanet');
    return tr('empire.onPlanet', { name });
  }
  return tr('empire.inOrbit');
}

export const roleText = (role: string): string => (role === 'owner' ? tr('empire.roleOwner') : tr('empire.roleMember'));

function memberRow(member: EmpireMember): HTMLElement {
  const dot = el('span', `em-dot${member.online ? ' online' : ''}`);
  const info = withChildren(el('div', 'em-info'), el('div', 'em-name', undefined, [member.username]));
  const where = activityText(EmpireState.memberActivity.get(member.playerId));
  if (where) info.append(el('div', 'em-activity', undefined, [where]));
  return withChildren(el('div', 'em-row'), dot, info, el('span', 'em-role', undefined, [roleText(member.role)]));
}

/** Redraws the member list from the members and activity known now. */
export function renderMemberList(): void {
  const list = document.getElementById(MEMBER_LIST_ID);
  if (!list) return;
  if (EmpireState.empireMembers.length === 0) {
    const failure = EmpireState.failure;
    list.replaceChildren(el('div', failure !== null ? 'em-empty em-failed' : 'em-empty', undefined, [failure ?? tr('empire.noMembers')]));
    return;
  }
  list.replaceChildren(...EmpireState.empireMembers.map(memberRow));
}

function writeContent(content: HTMLElement): void {
  const heading = (text: string): HTMLElement => el('div', 'em-heading', undefined, [text]);
  const invite = button('btn-login em-invite-btn', tr('empire.makeLink'), { id: 'empire-invite-btn' });
  const copy = button('btn-login em-copy-btn', tr('empire.copy'), { id: 'empire-copy-btn' });
  const box = withChildren(
    el('div', 'em-invite-box hidden', { id: 'empire-invite-box' }),
    el('div', 'em-invite-label', undefined, [tr('empire.inviteCode')]),
    withChildren(el('div', 'em-invite-row'), el('code', 'em-invite-token', { id: 'empire-invite-token' }), copy),
    el('div', 'em-copy-ok hidden', { id: 'empire-copy-ok' }, [tr('empire.copied')]),
  );
  content.className = 'em-content';
  content.replaceChildren(
    withChildren(el('div', 'em-block'), heading(tr('empire.members')), el('div', 'em-list', { id: MEMBER_LIST_ID }, [tr('hud.loadingEllipsis')])),
    withChildren(el('div', 'em-block em-invite'), heading(tr('empire.invitation')), invite, box, el('div', 'em-invite-err hidden', { id: 'empire-invite-err' })),
  );
}

function endSubscriptions(): void {
  EmpireState.unsubscribePresence?.();
  EmpireState.unsubscribeActivity?.();
  EmpireState.unsubscribePresence = null;
  EmpireState.unsubscribeActivity = null;
}

/** Stops both timers; a "Copié !" whose timer is stopped is hidden at once, never left up. */
function clearTimers(): void {
  if (EmpireState.waitTimer !== null) clearTimeout(EmpireState.waitTimer);
  if (EmpireState.copyTimer !== null) {
    clearTimeout(EmpireState.copyTimer);
    document.getElementById('empire-copy-ok')?.classList.add('hidden');
  }
  EmpireState.waitTimer = null;
  EmpireState.copyTimer = null;
}

function onPresence(event: unknown): void {
  if (!event || typeof event !== 'object') return;
  const playerId = idText((event as { playerId?: unknown }).playerId);
  const member = EmpireState.empireMembers.find((m) => m.playerId === playerId);
  if (!member) return;
  member.online = (event as { online?: unknown }).online === true;
  renderMemberList();
}

function onActivity(event: unknown): void {
  if (!event || typeof event !== 'object') return;
  const e = event as { playerId?: unknown; activity?: unknown; planetName?: unknown };
  const playerId = idText(e.playerId);
  if (!playerId) return;
  EmpireState.memberActivity.set(playerId, {
    activity: typeof e.activity === 'string' ? e.activity : '',
    planetName: typeof e.planetName === 'string' ? e.planetName : undefined,
  });
  renderMemberList();
}

type MembersAnswer = { members: EmpireMember[] } | { failure: string };

/** The text shown for a list that could not be read: the common line, then the reason. */
function failureText(reason: unknown): string {
  const text = reason instanceof Error ? reason.message : typeof reason === 'string' ? reason : '';
  return text.trim() ? tr('empire.membersFailedBecause', { reason: text.trim() }) : membersFailed();
}

/** What an answer of the service says: its members, or the error it carries. */
function readAnswer(answer: unknown): MembersAnswer {
  const error = answer && typeof answer === 'object' ? (answer as { error?: unknown }).error : undefined;
  if (typeof error === 'string') return { failure: failureText(error) };
  return { members: readMembers(answer) };
}

/**
 * The members, or why they could not be read. The request waits for a connection that is still
 * coming up (the first moments after sign-in); all of it, answer included, within
 * `MEMBER_WAIT_MS`.
 */
function waitForMembers(): Promise<MembersAnswer> {
  return new Promise((resolve) => {
    EmpireState.waitTimer = setTimeout(() => {
      EmpireState.waitTimer = null;
      resolve({ failure: membersFailed() });
    }, MEMBER_WAIT_MS);
    let pending: Promise<unknown>;
    try {
      pending = requestSharedState(MEMBER_WAIT_MS);
    } catch (err) {
      pending = Promise.reject(err);
    }
    pending.then(
      (answer) => resolve(readAnswer(answer)),
      (err: unknown) => resolve({ failure: failureText(err) }),
    );
  });
}

function errorText(err: unknown): string {
  const message = err instanceof Error ? err.message : String(err);
  return `Error: ${message}`;
}

// two quick clicks ask for two codes: the first one's answer, arriving last, never replaces the second
const inviteReads = orderedReads();

async function generateInvite(seq: number): Promise<void> {
  const mayDraw = inviteReads();
  const err = document.getElementById('empire-invite-err');
  err?.classList.add('hidden');
  try {
    const answer = await createInvite();
    if (seq !== EmpireState.loadSeq || !mayDraw()) return;
    const token = answer && typeof answer.token === 'string' ? answer.token : '';
    if (!token) throw new Error('invalid invitation');
    const field = document.getElementById('empire-invite-token');
    if (field) field.textContent = token;
    document.getElementById('empire-invite-box')?.classList.remove('hidden');
  } catch (e) {
    if (seq !== EmpireState.loadSeq || !mayDraw()) return;
    const line = document.getElementById('empire-invite-err');
    if (!line) return;
    line.textContent = errorText(e);
    line.classList.remove('hidden');
  }
}

/**
 * Puts text on the system clipboard. The clipboard API first (the desktop host's page origin is
 * registered secure, so it is there); when it is missing or refused, the editing command on a
 * hidden text area. True once one of them has succeeded.
 */
export async function copyText(text: string): Promise<boolean> {
  const clipboard = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
  if (clipboard && typeof clipboard.writeText === 'function') {
    try {
      await clipboard.writeText(text);
      return true;
    } catch {
      // refused (no permission, page not focused): try the older way
    }
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.className = 'em-copy-area';
  document.body.append(area);
  try {
    area.select();
    return typeof document.execCommand === 'function' && document.execCommand('copy') === true;
  } catch {
    return false;
  } finally {
    area.remove();
  }
}

/** Selects the token's text so that the player can copy it by hand. */
function selectToken(field: HTMLElement): void {
  const selection = typeof window.getSelection === 'function' ? window.getSelection() : null;
  if (!selection) return;
  const range = document.createRange();
  range.selectNodeContents(field);
  selection.removeAllRanges();
  selection.addRange(range);
}

async function copyInvite(seq: number): Promise<void> {
  const field = document.getElementById('empire-invite-token');
  const token = field?.textContent ?? '';
  if (!field || !token) return;
  const copied = await copyText(token);
  if (seq !== EmpireState.loadSeq) return;
  if (!copied) {
    selectToken(field);
    return;
  }
  const ok = document.getElementById('empire-copy-ok');
  if (!ok) return;
  ok.classList.remove('hidden');
  if (EmpireState.copyTimer !== null) clearTimeout(EmpireState.copyTimer);
  EmpireState.copyTimer = setTimeout(() => {
    EmpireState.copyTimer = null;
    ok.classList.add('hidden');
  }, COPY_CONFIRM_MS);
}

/** Fills the panel, starts listening to presence and activity, and asks for the members. */
export async function loadEmpirePanel(): Promise<void> {
  const content = document.getElementById(EMPIRE_CONTENT_ID);
  if (!content) return;
  writeContent(content);
  endSubscriptions();
  clearTimers();
  EmpireState.memberActivity.clear();
  EmpireState.failure = null;
  const seq = ++EmpireState.loadSeq;
  EmpireState.unsubscribePresence = subscribeMemberPresence(onPresence);
  EmpireState.unsubscribeActivity = subscribePlayerActivity(onActivity);

  const answer = await waitForMembers();
  if (seq !== EmpireState.loadSeq) return;
  if (EmpireState.waitTimer !== null) clearTimeout(EmpireState.waitTimer);
  EmpireState.waitTimer = null;
  EmpireState.failure = 'failure' in answer ? answer.failure : null;
  EmpireState.empireMembers = 'members' in answer ? answer.members : [];
  renderMemberList();

  document.getElementById('empire-invite-btn')?.addEventListener('click', () => void generateInvite(seq));
  document.getElementById('empire-copy-btn')?.addEventListener('click', () => void copyInvite(seq));
}

/** Ends both subscriptions and forgets the members and their activity. */
export function detachEmpirePanel(): void {
  endSubscriptions();
  clearTimers();
  EmpireState.loadSeq++;
  EmpireState.empireMembers = [];
  EmpireState.memberActivity.clear();
  EmpireState.failure = null;
}
