// The HUD's one live record, from createHud to destroyHud.

/** What the main layout hands the HUD; any of them may be absent and is then skipped. */
export interface HudCallbacks {
  onCardSelect?: (tool: string) => void;
  onPlacementCancel?: () => void;
  onResearchTech?: (techId: string) => void;
  onEnterSurface?: () => void;
  onExitSurface?: () => void;
  onLogout?: () => void;
  onLogoutEverywhere?: () => void;
  /** Flies to a planet of the system and enters its surface (the ROUTES panel's "go" buttons). */
  onVisitPlanet?: (planetId: string | number) => void;
}

export type FloatPanelId = 'empire' | 'research' | 'market' | 'routes';

export const HudState = {
  /** The build palette's tool: a facility type, `delete` while demolish is on, or none. */
  paletteTool: null as string | null,
  /** The open floating panel, or none. */
  openPanel: null as FloatPanelId | null,
  callbacks: {} as HudCallbacks,
  /** The one document key handler, while the HUD exists. */
  keyHandler: null as ((e: KeyboardEvent) => void) | null,
  /** Whether the tutorial already opened by itself (or was toggled by hand) since the HUD was built. */
  tutorialPrompted: false,
  /** What the interior editor put away when it opened (the palette, a panel over it); null when nothing is. */
  stowed: null as { palette: boolean; panel: FloatPanelId | null } | null,
};
