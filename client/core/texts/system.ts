// Texts of the star system view.
import type { Texts } from './types';

export const SystemTexts: Texts = {
  'system.none': { fr: 'Aucun système chargé.', en: 'No star system loaded.' },

  // the player's way through the game: what the panels, the connection and the screens tell
  'system.noWebGL.title': { fr: "Vue 3D indisponible : pas de WebGL", en: "3D view unavailable: no WebGL" },
  'system.sceneFailed': { fr: "La vue 3D n’a pas pu être construite", en: "The 3D view could not be built" },
  'system.noWebGL.what': { fr: "Ce navigateur ou son pilote graphique ne donne au jeu aucun contexte WebGL, avec lequel le système stellaire et les surfaces sont dessinés.", en: "This browser or its graphics driver gives the game no WebGL context, which the star system and the surfaces are drawn with." },
  'system.noWebGL.try1': { fr: "Activez l’accélération matérielle (ou WebGL) dans les réglages du navigateur, puis rechargez.", en: "Turn on hardware acceleration (or WebGL) in the browser settings, then reload." },
  'system.noWebGL.try2': { fr: "Mettez à jour le pilote graphique, ou essayez un autre navigateur.", en: "Update the graphics driver, or try another browser." },
  'system.noWebGL.try3': { fr: "Dans une machine virtuelle ou un bureau à distance, activez l’accélération 3D.", en: "In a virtual machine or a remote desktop, turn on 3D acceleration." },
  'system.noWebGL.still': { fr: "Les panneaux (recherche, marché, empire, routes) restent utilisables.", en: "The panels (research, market, empire, routes) still work." },
};
