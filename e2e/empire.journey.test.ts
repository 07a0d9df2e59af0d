// The empire panel in both engines (see journey.ts): opened at once after sign-in, it lists the
// members; its invitation: a code generated on the panel
// and its copy button, whose confirmation shows once the clipboard took the code, inside the
// desktop host (WebKitGTK) as in Chromium.
import { describe, expect, test } from 'vitest';
import { registerAndFound, text, useJourney, visible, waitFor, waitUntil, withTab } from './journey';

const env = useJourney({ page: { view: 'frozen' } });
const SMALL = { width: 1024, height: 600 };
const SLOW = 130_000;

describe('empire panel', () => {
  test('opened at once after sign-in it lists the members; "Générer un lien" shows a code and "Copier" confirms with "Copié !", then hides it', () =>
    withTab(
      env,
      async (tab) => {
        const creds = await registerAndFound(tab, env);
        // opened at once: the member list waits for the realtime channel still connecting
        await tab.click('.hud-dock .dock-btn[data-action="empire"]');
        await waitFor(tab, '#hud-fp-empire.open');
        await waitUntil(tab, `document.getElementById('empire-member-list')?.textContent !== 'Chargement…'`, 'the member list', 30_000);
        expect(await text(tab, '#empire-member-list .em-name')).toBe(creds.username);
        await tab.click('#empire-invite-btn');
        await waitFor(tab, '#empire-invite-box');
        const code = await text(tab, '#empire-invite-token');
        expect(code).toMatch(/\S{16,}/);
        expect(await visible(tab, '#empire-copy-ok')).toBe(false);
        await tab.click('#empire-copy-btn');
        await waitFor(tab, '#empire-copy-ok', 5000);
        await waitUntil(tab, `document.getElementById('empire-copy-ok').classList.contains('hidden')`, '"Copié !" to hide again');
        expect(await visible(tab, '#empire-invite-err')).toBe(false);
      },
      SMALL,
    ), SLOW);
});
