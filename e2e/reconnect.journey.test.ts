// The game service stops and comes back on the same port: the client reconnects by itself, in
// both engines (see journey.ts).
import { describe, expect, test } from 'vitest';
import { debug, openSockets, recording, registerAndFound, useJourney, withTab } from './journey';

// the realtime lines are read from the page's start: the player signs in through the screens, after the page's recorder is in place
const env = useJourney({ service: { own: true }, page: { view: 'frozen', signIn: 'screens' } });

describe('service restart', () => {
  test('the client reconnects by itself when the service comes back', () =>
    withTab(
      env,
      async (tab) => {
        await registerAndFound(tab, env);
        await expect.poll(async () => (await openSockets(tab)).length).toBe(1);
        // the first link is acknowledged (its "Connected" line written) before the service goes:
        // a link cut while its acknowledgement was still on the way never logs its first line
        await expect.poll(async () => (await recording(tab)).console.includes('log: [WS] Connected')).toBe(true);
        await env.service.restart();
        await expect.poll(async () => (await recording(tab)).console.some((l) => l.startsWith('warning: [WS] Disconnected:'))).toBe(true);
        await expect
          .poll(async () => (await openSockets(tab)).filter((s) => s.received.some((f) => f.startsWith('40'))).length, { timeout: 60_000 })
          .toBe(1);
        // the "Connected" line is written by the handler that runs after the frame arrives
        await expect
          .poll(async () => (await recording(tab)).console.filter((l) => l === 'log: [WS] Connected').length)
          .toBe(2)
          .catch(async (error: Error) => {
            // what the page logged and the frames of each socket, for the report
            const seen = await recording(tab);
            const sockets = seen.sockets.map((s) => ({ open: s.open, received: s.received.slice(0, 4), sent: s.sent.slice(0, 3) }));
            throw new Error(`${error.message}\nconsole: ${JSON.stringify(seen.console)}\nsockets: ${JSON.stringify(sockets)}`);
          });
        expect(await debug(tab, 'vx.realtime.connected()')).toBe(true);
      },
      { width: 1024, height: 600 },
    ),
  // a service restart and a reconnection with its back-off: about three times the longest run
  150_000);
});
