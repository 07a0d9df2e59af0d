// The service's request and connection limits: what each counts and how much it allows. Kept
// apart from the limiters themselves, which need the request errors, so that the shared request
// context can name these settings without an import circle.
export interface RateLimits {
  /** Length of one counting window in milliseconds. */
  windowMs: number;
  /**
   * Wrong passwords per account and window. Past it, an address that has itself failed on the
   * account waits for the window to end; an address that has not failed (the owner, most likely)
   * still signs in. One address is held back after this many failures of its own on the account.
   */
  signInPerEmail: number;
  /** Sign-in attempts per client address and window, refused bodies included. */
  signInPerAddress: number;
  /** Registrations per client address and window, refused bodies included. */
  registerPerAddress: number;
  /** Registrations per client address and day, against an account factory that keeps under the minute's limit. */
  registerPerAddressPerDay: number;
  /** `request_state` messages per player and window. */
  statePerPlayer: number;
  /** Realtime connections one player may hold at once. */
  socketsPerPlayer: number;
  /** Realtime connections one client address may hold at once. */
  socketsPerAddress: number;
  /** `player_activity` messages relayed per player and second, all its connections together. */
  activityPerPlayerPerSecond: number;
}

export const defaultRateLimits: RateLimits = {
  windowMs: 60_000,
  signInPerEmail: 10,
  signInPerAddress: 60,
  registerPerAddress: 20,
  registerPerAddressPerDay: 100,
  statePerPlayer: 30,
  socketsPerPlayer: 5,
  socketsPerAddress: 50,
  activityPerPlayerPerSecond: 4,
};
