// Texts of the star system view.
import type { Texts } from './types';

export const SystemTexts: Texts = {
  'system.none': { fr: 'Aucun système chargé.', en: 'No star system loaded.' },
};
