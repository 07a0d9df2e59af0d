// The HUD's one live record, from createHud to destroyHud.
import { restoreDefaults } from '../core/record';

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

function hudDefaults() {
  return {
    /**
     * The chosen build tool, the one the surface acts on: a facility type, `route`, `delete`
     * while demolish is on, or none.
     */
    paletteTool: null as string | null,
    /** The open floating panel, or none. */
    openPanel: null as FloatPanelId | null,
    callbacks: {} as HudCallbacks,
    /** The one document key handler, while the HUD exists. */
    keyHandler: null as ((e: KeyboardEvent) => void) | null,
    /** Whether the tutorial already opened by itself (or was toggled by hand) since the HUD was built. */
    tutorialPrompted: false,
    /** Whether the tutorial card is shown, and the step it shows. */
    tutorialOpen: false,
    tutorialStepIdx: 0,
    /** What the interior editor put away when it opened (the palette, a panel over it); null when nothing is. */
    stowed: null as { palette: boolean; panel: FloatPanelId | null } | null,
  };
}

export const HudState = hudDefaults();

/** The HUD as before its first build: no tool, no panel, no callbacks, the tutorial closed at its first step. */
export function resetHudState(): void {
  restoreDefaults(HudState, hudDefaults());
}
