// Page entry. Settings are read in a fixed order before any screen exists: locale, API base and
// stored token, the realtime listener lists. The sign-in screens need none of the 3D view: the
// game (three.js and everything drawn with it) is a script of its own, imported when the player
// is in and fetched meanwhile while the sign-in screen is shown; it wires its subsystems when it
// arrives and then picks the first game screen.
import { initLocale } from '../core/locale';
import { currentToken, initApi } from '../core/api';
import { initRealtime, RealtimeListeners, realtimeSocket } from '../core/realtime';
import { SessionState } from '../core/state';
import { registerDebug } from '../core/debug';
import { setScreenCallbacks, showSignIn } from './screens';

// Every sheet of client/style/ goes into the one output style sheet, in file-name order.
import.meta.glob('../style/*.css', { eager: true });

initLocale();
initApi();
initRealtime();

// The shared records live in their own modules, created when imported; the test build exposes them.
registerDebug('SessionState', SessionState);
registerDebug('realtime', {
  lists: RealtimeListeners,
  connected: () => realtimeSocket()?.connected ?? false,
});

/** How long after the sign-in screen's first frame the game's script is fetched. */
const PRELOAD_AFTER_MS = 300;

type Game = typeof import('./game');
let game: Promise<Game> | null = null;

/** The game's script, imported once; a failed fetch is tried again at the next call. */
function loadGame(): Promise<Game> {
  game ??= import('./game').catch((error: unknown) => {
    game = null;
    throw error;
  });
  return game;
}

// Until the game's script has arrived (it then wires the real ones), the screens go on through it.
setScreenCallbacks({
  onSignedIn: () => loadGame().then((g) => g.enterGame()),
  onCompanyFounded: () => loadGame().then((g) => g.showMainLayout()),
});

if (currentToken()) {
  loadGame().then(
    (g) => g.startClient(),
    (error: unknown) => {
      console.error('[VX] the game could not be loaded:', error);
      showSignIn('login');
    },
  );
} else {
  showSignIn('login');
  // fetched while the player types, once the sign-in screen is painted and shown a moment (its
  // parse would otherwise hold the first paint back); a click before that imports it at once
  requestAnimationFrame(() => setTimeout(() => void loadGame().catch(() => {}), PRELOAD_AFTER_MS));
}
