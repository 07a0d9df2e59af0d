/** True only in the test build (`vite build --mode test`), which exposes the debug handle. */
declare const __VX_TEST_BUILD__: boolean;

interface ImportMetaEnv {
  /** API base for web builds; empty by default (the page's own origin + /api). */
  readonly VITE_API_BASE?: string;
  /** Origin of the game service used inside the desktop host. */
  readonly VITE_DESKTOP_ORIGIN?: string;
  /** Origin of the realtime channel; defaults to the desktop origin (host) or the page's origin (web). */
  readonly VITE_REALTIME_ORIGIN?: string;
  /** Account offered by the admin panel's one-click reset; empty by default. */
  readonly VITE_ADMIN_PRESET_USER?: string;
}
