// Texts of the hud area.
import type { Texts } from './types';

export const HudTexts: Texts = {
};
