// Localisation: French by default, English on request. The sign-in screen's language selector
// and three of its labels, the HUD's quality selector and the relief line under the credits go
// through here; every other text is fixed French.

export type Locale = 'fr' | 'en';

export const LOCALE_STORAGE_KEY = 'vx_locale';

type Dictionary = Record<Locale, Record<string, string>>;

export const Dictionary: Dictionary = {
  en: {
    appTitle: 'Quorlane',
    email: 'Email',
    password: 'Password',
    login: 'Login',
    logout: 'Logout',
    loading: 'Loading...',
    loadingStarSystem: 'Loading star system...',
    starSystemLoaded: 'Star system loaded',
    mapError: 'Map error: {error}',
    sharedWorldMap: 'Shared world map',
    mapHint:
      '{rings} orbits, {planets} planets. Drag: orbit, Wheel: zoom, Click: select. Surface mode: click directly on surface to build.',
    resources: 'Resources',
    type: 'Type',
    richness: 'Richness',
    buildType: 'Build type',
    enterSurfaceMode: 'Enter Surface Mode',
    exitSurfaceMode: 'Exit Surface Mode',
    surfaceModeInfo: 'Surface mode: close 3D zoom and click on planet surface to place structures.',
    surfaceModeEnabled: 'Surface mode enabled: click on the planet to place structures',
    surfaceModeDisabled: 'Surface mode disabled',
    surfaceModeUnavailable: 'Surface mode unavailable: cannot load economy state',
    surfaceModePlanetLock: 'Surface mode active: place only on selected planet',
    placedFacility: 'Placed {facility} on {planet} at {x}:{y}',
    buildFailed: 'Build failed: {error}',
    quality: 'Quality',
    qualityHint: '3D view drawing resolution (automatic: lowered while frames are slow)',
    qualityAuto: 'Auto',
    qualityHigh: 'High',
    qualityMedium: 'Medium',
    qualityLow: 'Low',
    reliefLine: '+{amount} ¢/tick relief',
    reliefHint: 'Relief: below {threshold} ¢, your company receives up to {amount} ¢ every tick ({seconds} s).',
    prodPlate: 'Metal plate',
    prodIngot: 'Metal ingot',
    prodOre: 'Metal ore',
    prodNoOre: 'No metal ore on this planet: the drills dig nothing.',
    prodNoWarehouse: 'No warehouse on this planet: nothing is delivered.',
    prodTooLittleOre: 'Too little ore dug to deliver anything: add drills or a transport route to the warehouse.',
    prodIdleChain: 'Without a complete chain the building only scrapes ore.',
    chainCompleteIdle: '✓ Complete chain — nothing produced',
    formMissing: 'Missing: {fields}.',
    fieldEmail: 'e-mail',
    fieldPassword: 'password',
    fieldUsername: 'username',
    fieldInviteCode: 'invitation code',
    companyNameTooLong: 'The name has {length} characters; {max} at most: shorten it.',
    logoutEverywhereConfirm: 'SURE?',
    serviceUnreachable: 'Game service unreachable: check the connection, then try again.',
    connectionServiceDown: 'Service unreachable — retrying…',
    connectionRealtimeDown: 'Live updates cut — reconnecting…',
    routesTransportTitle: 'Transport routes',
    routesSalesTitle: 'Sales routes',
    routesNoTransport: 'No transport route yet. On a surface, link a mining building to the warehouse with the Route tool (needs the Transport Réseau research).',
    routesNoSales: 'No sales route. A warehouse opens one as soon as a building delivers to it.',
    routesUnreadable: 'This list could not be read: the service does not answer.',
    routesDrones: '{n} drone',
    routesGo: 'GO',
    routesGoHint: 'Fly to {planet} and enter its surface',
    routesDelete: 'Delete this route',
    routesDeleteConfirm: 'Delete?',
    rateLine: '{value}{unit}/min',
    researchProgress: 'Research: {done}/{total} technologies',
    noWebGLTitle: '3D view unavailable: no WebGL',
    sceneFailedTitle: 'The 3D view could not be built',
    noWebGLWhat: 'This browser or its graphics driver gives the game no WebGL context, which the star system and the surfaces are drawn with.',
    noWebGLTry1: 'Turn on hardware acceleration (or WebGL) in the browser settings, then reload.',
    noWebGLTry2: 'Update the graphics driver, or try another browser.',
    noWebGLTry3: 'In a virtual machine or a remote desktop, turn on 3D acceleration.',
    noWebGLStill: 'The panels (research, market, empire, routes) still work.',
    lockedByResearch: 'Unlocked by the research {tech}',
    interiorModuleCost: 'Module: {price} ¢',
    interiorBalanceAfter: 'balance after: {credits} ¢',
    enterSurfaceButton: 'ENTER SURFACE →',
    tutorialLabel: 'Tutorial',
    tutorialClose: 'Close the tutorial',
    tutorialProgress: 'Progress: {done}/{total}',
    tutorialPrev: 'Previous',
    tutorialNext: 'Next',
    tutorialStep1Title: '1. Enter surface mode',
    tutorialStep1Details: 'Select a planet, then click "{button}".',
    tutorialStep2Title: '2. Place a mining building',
    tutorialStep2Details: 'Place at least one mining building ⛏️ on the planet.',
    tutorialStep3Title: '3. Find the pre-placed warehouse',
    tutorialStep3Details: 'The warehouse is placed automatically at a fixed spot.',
    tutorialStep4Title: '4. Enter the mining building',
    tutorialStep4Details: 'Click the mining building to set up its interior production chain.',
    tutorialDoneTitle: 'Tutorial complete ✅',
    tutorialDoneDetails: 'The basic chain is running. You can improve it with deposits and routes.',
  },
  fr: {
    appTitle: 'Quorlane',
    email: 'Email',
    password: 'Mot de passe',
    login: 'Connexion',
    logout: 'Déconnexion',
    loading: 'Chargement...',
    loadingStarSystem: 'Chargement du système stellaire...',
    starSystemLoaded: 'Système stellaire chargé',
    mapError: 'Erreur carte : {error}',
    sharedWorldMap: 'Monde partagé',
    mapHint:
      '{rings} orbites, {planets} planètes. Glisser: orbite, Molette: zoom, Clic: sélectionner. Mode surface: clique directement sur la surface pour construire.',
    resources: 'Ressources',
    type: 'Type',
    richness: 'Richesse',
    buildType: 'Type de construction',
    enterSurfaceMode: 'Entrer en mode surface',
    exitSurfaceMode: 'Quitter le mode surface',
    surfaceModeInfo: 'Mode surface : zoom 3D rapproché et clic sur la planète pour poser des structures.',
    surfaceModeEnabled: 'Mode surface activé : clique sur la planète pour poser des structures',
    surfaceModeDisabled: 'Mode surface désactivé',
    surfaceModeUnavailable: "Mode surface indisponible : impossible de charger l'économie",
    surfaceModePlanetLock: 'Mode surface actif : construction uniquement sur la planète sélectionnée',
    placedFacility: '{facility} placé sur {planet} en {x}:{y}',
    buildFailed: 'Échec construction : {error}',
    quality: 'Qualité',
    qualityHint: 'Résolution de la vue 3D (automatique : abaissée tant que les images sont lentes)',
    qualityAuto: 'Auto',
    qualityHigh: 'Haute',
    qualityMedium: 'Moyenne',
    qualityLow: 'Basse',
    reliefLine: '+{amount} ¢/tick d’aide',
    reliefHint: 'Aide : sous {threshold} ¢, votre compagnie reçoit jusqu’à {amount} ¢ à chaque tick ({seconds} s).',
    prodPlate: 'Plaque métal',
    prodIngot: 'Lingot métal',
    prodOre: 'Minerai métal',
    prodNoOre: 'Pas de minerai de métal sur cette planète : les foreuses n’extraient rien.',
    prodNoWarehouse: 'Pas d’entrepôt sur cette planète : rien n’est livré.',
    prodTooLittleOre: 'Trop peu de minerai extrait pour livrer quoi que ce soit : ajoutez des foreuses ou une route de transport vers l’entrepôt.',
    prodIdleChain: 'Sans chaîne complète, le bâtiment ne fait que gratter du minerai.',
    chainCompleteIdle: '✓ Chaîne complète — aucune production',
    formMissing: 'Il manque : {fields}.',
    fieldEmail: 'e-mail',
    fieldPassword: 'mot de passe',
    fieldUsername: 'pseudo',
    fieldInviteCode: 'code d’invitation',
    companyNameTooLong: 'Le nom compte {length} caractères ; {max} au plus : raccourcis-le.',
    logoutEverywhereConfirm: 'SÛR ?',
    serviceUnreachable: 'Service de jeu injoignable : vérifie la connexion, puis réessaie.',
    connectionServiceDown: 'Service injoignable — nouvel essai…',
    connectionRealtimeDown: 'Temps réel coupé — reconnexion…',
    routesTransportTitle: 'Routes de transport',
    routesSalesTitle: 'Routes de vente',
    routesNoTransport: 'Aucune route de transport. Sur une surface, reliez un bâtiment minier à l’entrepôt avec l’outil Route (recherche Transport Réseau).',
    routesNoSales: 'Aucune route de vente. Un entrepôt en ouvre une dès qu’un bâtiment y livre.',
    routesUnreadable: 'Liste illisible : le service ne répond pas.',
    routesDrones: '{n} drone',
    routesGo: 'Y ALLER',
    routesGoHint: 'Voler vers {planet} et entrer en surface',
    routesDelete: 'Supprimer cette route',
    routesDeleteConfirm: 'Supprimer ?',
    rateLine: '{value}{unit}/min',
    researchProgress: 'Recherche : {done}/{total} technologies',
    noWebGLTitle: 'Vue 3D indisponible : pas de WebGL',
    sceneFailedTitle: 'La vue 3D n’a pas pu être construite',
    noWebGLWhat: 'Ce navigateur ou son pilote graphique ne donne au jeu aucun contexte WebGL, avec lequel le système stellaire et les surfaces sont dessinés.',
    noWebGLTry1: 'Activez l’accélération matérielle (ou WebGL) dans les réglages du navigateur, puis rechargez.',
    noWebGLTry2: 'Mettez à jour le pilote graphique, ou essayez un autre navigateur.',
    noWebGLTry3: 'Dans une machine virtuelle ou un bureau à distance, activez l’accélération 3D.',
    noWebGLStill: 'Les panneaux (recherche, marché, empire, routes) restent utilisables.',
    lockedByResearch: 'Débloqué par la recherche {tech}',
    interiorModuleCost: 'Module : {price} ¢',
    interiorBalanceAfter: 'solde après : {credits} ¢',
    enterSurfaceButton: 'ENTRER EN SURFACE →',
    tutorialLabel: 'Tutoriel',
    tutorialClose: 'Fermer le tutoriel',
    tutorialProgress: 'Progression: {done}/{total}',
    tutorialPrev: 'Précédent',
    tutorialNext: 'Suivant',
    tutorialStep1Title: '1. Entrer en mode surface',
    tutorialStep1Details: 'Sélectionne une planète puis clique sur "{button}".',
    tutorialStep2Title: '2. Poser un bâtiment minier',
    tutorialStep2Details: 'Place au moins un bâtiment minier ⛏️ sur la planète.',
    tutorialStep3Title: "3. Identifier l'entrepôt pré-placé",
    tutorialStep3Details: "L'entrepôt est automatiquement posé à un emplacement fixe.",
    tutorialStep4Title: '4. Entrer dans le bâtiment minier',
    tutorialStep4Details: 'Clique sur le bâtiment minier pour configurer la chaîne de production intérieure.',
    tutorialDoneTitle: 'Tutoriel terminé ✅',
    tutorialDoneDetails: 'La chaîne de base est opérationnelle. Tu peux optimiser avec dépôts et routes.',
  },
};

let activeLocale: Locale = 'fr';

function readStored(): string | null {
  try {
    return localStorage.getItem(LOCALE_STORAGE_KEY);
  } catch {
    return null;
  }
}

/** Reads the stored choice once at load. Anything but `fr` or `en` starts in French and is left stored. */
export function initLocale(): Locale {
  const stored = readStored();
  activeLocale = stored === 'en' || stored === 'fr' ? stored : 'fr';
  return activeLocale;
}

export function currentLocale(): Locale {
  return activeLocale;
}

export function setLocale(locale: Locale): void {
  activeLocale = locale;
  try {
    localStorage.setItem(LOCALE_STORAGE_KEY, locale);
  } catch {
    // a store that refuses writes keeps the choice for this page only
  }
}

/** Markup of the two options of a language selector; the given locale's option is selected. */
export function localeOptions(locale: string): string {
  const option = (value: Locale, label: string): string =>
    `<option value="${value}"${value === locale ? ' selected' : ''}>${label}</option>`;
  return option('fr', 'FR') + option('en', 'EN');
}

const PLACEHOLDER = /\{(\w+)\}/g;

/**
 * Text of a key in the active locale, else English, else the key itself. With parameters, each
 * `{name}` is replaced in one pass by its parameter; an absent or null parameter keeps the
 * placeholder as written.
 */
export function tr(key: string, params?: Record<string, unknown>): string {
  const table = Dictionary[activeLocale];
  const text = Object.hasOwn(table, key)
    ? table[key]
    : Object.hasOwn(Dictionary.en, key)
      ? Dictionary.en[key]
      : key;
  if (!params) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) => {
    const value = Object.hasOwn(params, name) ? params[name] : undefined;
    return value === undefined || value === null ? whole : String(value);
  });
}
