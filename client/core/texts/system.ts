// Texts of the system area.
import type { Texts } from './types';

export const SystemTexts: Texts = {
};
