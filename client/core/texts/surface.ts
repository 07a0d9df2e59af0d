// Texts of the planet surface: placement and transport route notices.
import type { Texts } from './types';

export const SurfaceTexts: Texts = {
  'route.firstPicked': { fr: '1ère installation sélectionnée — clique sur la 2ème.', en: 'First facility chosen — now click the second.' },
  'route.created': { fr: 'Route créée !', en: 'Route created!' },
  'route.failed': { fr: 'Impossible de créer la route.', en: 'Could not create the route.' },
  'surface.notOnDeposit': { fr: 'Placez le bâtiment sur un gisement de minerai.', en: 'Place the building on an ore deposit.' },
  'surface.placementFailed': { fr: 'Construction impossible.', en: 'Could not build here.' },
};
