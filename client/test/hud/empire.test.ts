import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../core/api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../core/api')>()),
  createInvite: vi.fn(),
}));
vi.mock('../../core/realtime', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../core/realtime')>()),
  requestSharedState: vi.fn(),
}));

import * as api from '../../core/api';
import * as realtime from '../../core/realtime';
import { dispatch, RealtimeListeners } from '../../core/realtime';
import { MEMBER_WAIT_MS } from '../../hud/empire';
import { toggleFloatPanel } from '../../hud/dock';
import { freshHud } from './fixtures';

const createInvite = vi.mocked(api.createInvite);
const requestSharedState = vi.mocked(realtime.requestSharedState);

const OWNER = { playerId: 'u-1', username: 'alice', online: true, role: 'owner' };
const BOB = { playerId: 'u-2', username: 'bob', online: false, role: 'member' };
const CARL = { playerId: 'u-3', username: 'carl', online: false, role: 'member' };

/** Each row as [dot online?, name, activity or '', role]. */
const memberRows = (): [boolean, string, string, string][] =>
  [...document.querySelectorAll('#empire-member-list .em-row')].map((r) => [
    r.querySelector('.em-dot')!.classList.contains('online'),
    r.querySelector('.em-name')!.textContent ?? '',
    r.querySelector('.em-activity')?.textContent ?? '',
    r.querySelector('.em-role')!.textContent ?? '',
  ]);
const listText = (): string => document.getElementById('empire-member-list')?.textContent ?? '';
const hidden = (id: string): boolean => document.getElementById(id)!.classList.contains('hidden');
const presence = (e: unknown): void => dispatch(RealtimeListeners.presence, e);
const activity = (e: unknown): void => dispatch(RealtimeListeners.activity, e);

/** Opens the panel with the service answering `members` and waits until the list is drawn. */
async function openWith(members: unknown[]): Promise<void> {
  requestSharedState.mockResolvedValueOnce({ members });
  toggleFloatPanel('empire');
  await vi.waitFor(() => expect(listText()).not.toBe('Chargement…'));
}

beforeEach(() => {
  freshHud();
  requestSharedState.mockReset();
  createInvite.mockReset();
});
afterEach(() => {
  toggleFloatPanel('research'); // closes the empire panel if open
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('member list', () => {
  it('an owner and two members, one online: three rows, one green dot, CHEF on the owner', async () => {
    await openWith([OWNER, BOB, CARL]);
    expect(memberRows()).toEqual([
      [true, 'alice', '', 'CHEF'],
      [false, 'bob', '', 'MEMBRE'],
      [false, 'carl', '', 'MEMBRE'],
    ]);
  });

  it.each([
    ['surface with a planet', { activity: 'surface', planetName: 'Kepler' }, 'Sur Kepler'],
    ['surface without a planet', { activity: 'surface' }, 'Sur une planète'],
    ['any other activity', { activity: 'system' }, 'En orbite'],
    ['a planet name that is not text', { activity: 'surface', planetName: 42 }, 'Sur une planète'],
  ])('activity: %s', async (_what, event, expected) => {
    await openWith([OWNER, BOB]);
    activity({ playerId: 'u-2', ...event });
    expect(memberRows()[1]).toEqual([false, 'bob', expected, 'MEMBRE']);
    expect(memberRows()[0][2]).toBe('');
  });

  it('presence turns one dot without touching the others; events for strangers are ignored', async () => {
    await openWith([OWNER, BOB, CARL]);
    presence({ playerId: 'u-1', online: false });
    presence({ playerId: 'u-2', online: true });
    presence({ playerId: 'u-99', online: true });
    expect(memberRows().map((r) => r[0])).toEqual([false, true, false]);
  });

  it('closing and reopening forgets every activity line and unsubscribes while closed', async () => {
    await openWith([OWNER, BOB]);
    activity({ playerId: 'u-2', activity: 'surface', planetName: 'Kepler' });
    toggleFloatPanel('empire');
    expect(RealtimeListeners.presence.listeners).toHaveLength(0);
    expect(RealtimeListeners.activity.listeners).toHaveLength(0);
    await openWith([OWNER, BOB]);
    expect(memberRows().map((r) => r[2])).toEqual(['', '']);
    expect(RealtimeListeners.activity.listeners).toHaveLength(1);
  });

  it('hostile names are shown as text', async () => {
    const hostile = '<img src=x onerror=alert(1)>';
    await openWith([{ ...BOB, username: hostile }]);
    activity({ playerId: 'u-2', activity: 'surface', planetName: '<b>x</b>' });
    expect(document.querySelector('#empire-member-list img, #empire-member-list b')).toBeNull();
    expect(memberRows()[0].slice(1, 3)).toEqual([hostile, 'Sur <b>x</b>']);
  });

  it.each([
    ['answer without members', () => requestSharedState.mockResolvedValueOnce({})],
    ['unreadable members', () => requestSharedState.mockResolvedValueOnce({ members: [null, 3, { username: 'no id' }] })],
  ])('%s reads "Aucun membre"', async (_what, arrange) => {
    arrange();
    toggleFloatPanel('empire');
    await vi.waitFor(() => expect(listText()).toBe('Aucun membre'));
  });

  it.each([
    ['a connection that did not come up', () => requestSharedState.mockRejectedValueOnce(new Error('WebSocket not connected')), 'WebSocket not connected'],
    ["the service's refusal", () => requestSharedState.mockResolvedValueOnce({ error: 'Trop de requêtes', retryAfter: 3 }), 'Trop de requêtes'],
  ])('%s shows why, not an empty list', async (_what, arrange, reason) => {
    arrange();
    toggleFloatPanel('empire');
    await vi.waitFor(() => expect(listText()).toBe(`Impossible de charger les membres. (${reason})`));
    expect(document.querySelector('#empire-member-list .em-failed')).not.toBeNull();
  });

  it('the request may wait for a connection still coming up, within the panel\'s 10 s', async () => {
    await openWith([OWNER]);
    expect(requestSharedState).toHaveBeenCalledWith(MEMBER_WAIT_MS);
  });

  it('events before the answer redraw from what is known, and the answer replaces it', async () => {
    let answer!: (v: unknown) => void;
    requestSharedState.mockReturnValueOnce(new Promise((r) => (answer = r)));
    toggleFloatPanel('empire');
    expect(listText()).toBe('Chargement…');
    activity({ playerId: 'u-2', activity: 'surface', planetName: 'Kepler' });
    expect(listText()).toBe('Aucun membre');
    answer({ members: [OWNER, BOB] });
    await vi.waitFor(() => expect(memberRows()[1]).toEqual([false, 'bob', 'Sur Kepler', 'MEMBRE']));
  });

  it('an answer that never comes gives up after 10 s; the buttons then work', async () => {
    vi.useFakeTimers();
    requestSharedState.mockReturnValueOnce(new Promise(() => {}));
    createInvite.mockResolvedValue({ token: 'abc' });
    toggleFloatPanel('empire');
    await vi.advanceTimersByTimeAsync(MEMBER_WAIT_MS - 1);
    expect(listText()).toBe('Chargement…');
    await vi.advanceTimersByTimeAsync(1);
    expect(listText()).toBe('Impossible de charger les membres.');
    document.getElementById('empire-invite-btn')!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(document.getElementById('empire-invite-token')!.textContent).toBe('abc');
  });

  it('an answer for an earlier opening is dropped', async () => {
    let late!: (v: unknown) => void;
    requestSharedState.mockReturnValueOnce(new Promise((r) => (late = r)));
    toggleFloatPanel('empire');
    toggleFloatPanel('empire');
    await openWith([CARL]);
    late({ members: [OWNER] });
    await Promise.resolve();
    expect(memberRows().map((r) => r[1])).toEqual(['carl']);
  });
});

describe('invitation', () => {
  it('buttons do nothing until the member answer settles', async () => {
    let answer!: (v: unknown) => void;
    requestSharedState.mockReturnValueOnce(new Promise((r) => (answer = r)));
    toggleFloatPanel('empire');
    document.getElementById('empire-invite-btn')!.click();
    expect(createInvite).not.toHaveBeenCalled();
    answer({ members: [] });
    await vi.waitFor(() => expect(listText()).toBe('Aucun membre'));
  });

  it('two clicks show the second token only; a failure shows the error line and keeps the box', async () => {
    await openWith([OWNER]);
    expect(hidden('empire-invite-box')).toBe(true);
    createInvite.mockResolvedValueOnce({ token: 'first' }).mockResolvedValueOnce({ token: 'second' }).mockRejectedValueOnce(new Error('Trop de requêtes'));
    const btn = document.getElementById('empire-invite-btn')!;
    btn.click();
    await vi.waitFor(() => expect(document.getElementById('empire-invite-token')!.textContent).toBe('first'));
    btn.click();
    await vi.waitFor(() => expect(document.getElementById('empire-invite-token')!.textContent).toBe('second'));
    expect(hidden('empire-invite-box')).toBe(false);
    expect(hidden('empire-invite-err')).toBe(true);
    btn.click();
    await vi.waitFor(() => expect(hidden('empire-invite-err')).toBe(false));
    expect(document.getElementById('empire-invite-err')!.textContent).toBe('Error: Trop de requêtes');
    expect(document.getElementById('empire-invite-token')!.textContent).toBe('second');
    expect(hidden('empire-invite-box')).toBe(false);
  });

  it.each([
    ['a code', { token: 'first' }],
    ['a refusal', new Error('Trop de requêtes')],
  ])('two quick clicks: %s for the first click, answered after the second one\'s code, changes nothing', async (_name, first) => {
    await openWith([OWNER]);
    let answerFirst!: () => void;
    createInvite
      .mockReturnValueOnce(new Promise((resolve, reject) => (answerFirst = () => (first instanceof Error ? reject(first) : resolve(first)))))
      .mockResolvedValueOnce({ token: 'second' });
    const btn = document.getElementById('empire-invite-btn')!;
    btn.click();
    btn.click();
    await vi.waitFor(() => expect(document.getElementById('empire-invite-token')!.textContent).toBe('second'));
    answerFirst();
    await new Promise((r) => setTimeout(r, 0));
    expect(document.getElementById('empire-invite-token')!.textContent).toBe('second');
    expect(hidden('empire-invite-err')).toBe(true);
  });

  it('copy puts the token on the clipboard and shows "Copié !" for 2 s', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    await openWith([OWNER]);
    createInvite.mockResolvedValueOnce({ token: 'tok-123' });
    document.getElementById('empire-invite-btn')!.click();
    await vi.waitFor(() => expect(document.getElementById('empire-invite-token')!.textContent).toBe('tok-123'));
    vi.useFakeTimers();
    document.getElementById('empire-copy-btn')!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(writeText).toHaveBeenCalledExactlyOnceWith('tok-123');
    expect(hidden('empire-copy-ok')).toBe(false);
    await vi.advanceTimersByTimeAsync(1999);
    expect(hidden('empire-copy-ok')).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(hidden('empire-copy-ok')).toBe(true);
  });

  it('a panel closed while "Copié !" shows does not keep it up', async () => {
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText: vi.fn().mockResolvedValue(undefined) } });
    await openWith([OWNER]);
    createInvite.mockResolvedValueOnce({ token: 'tok-7' });
    document.getElementById('empire-invite-btn')!.click();
    await vi.waitFor(() => expect(document.getElementById('empire-invite-token')!.textContent).toBe('tok-7'));
    document.getElementById('empire-copy-btn')!.click();
    await vi.waitFor(() => expect(hidden('empire-copy-ok')).toBe(false));
    toggleFloatPanel('empire');
    expect(hidden('empire-copy-ok')).toBe(true);
  });

  it.each([
    ['refused clipboard, refused fallback', { writeText: vi.fn().mockRejectedValue(new Error('NotAllowedError')) }, false, false],
    ['refused clipboard, working fallback', { writeText: vi.fn().mockRejectedValue(new Error('NotAllowedError')) }, true, true],
    ['no clipboard, working fallback', undefined, true, true],
  ])('%s', async (_what, clipboard, execWorks, shown) => {
    vi.stubGlobal('navigator', { ...navigator, clipboard });
    const exec = vi.fn(() => execWorks);
    document.execCommand = exec as unknown as typeof document.execCommand;
    await openWith([OWNER]);
    createInvite.mockResolvedValueOnce({ token: 'tok-9' });
    document.getElementById('empire-invite-btn')!.click();
    await vi.waitFor(() => expect(document.getElementById('empire-invite-token')!.textContent).toBe('tok-9'));
    document.getElementById('empire-copy-btn')!.click();
    await vi.waitFor(() => expect(exec).toHaveBeenCalledWith('copy'));
    await Promise.resolve();
    expect(hidden('empire-copy-ok')).toBe(!shown);
    // the helper text area never stays behind
    expect(document.querySelector('textarea')).toBeNull();
  });
});
