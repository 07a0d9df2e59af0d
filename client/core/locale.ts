// Localisation: French by default, English on request. Every text the player sees goes through
// `tr`: the small base table below and the tables of each screen area (`texts/`), merged into one
// dictionary. A change of language re-renders the texts on screen at once (see `setLocale`).
import { AppTexts } from './texts/app';
import { CoreTexts } from './texts/core';
import { HudTexts } from './texts/hud';
import { InteriorTexts } from './texts/interior';
import { SurfaceTexts } from './texts/surface';
import { SystemTexts } from './texts/system';
import type { Texts } from './texts/types';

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
  },
};

/** Adds each area's texts, French and English side by side, to the two language tables. */
function mergeTexts(...tables: Texts[]): void {
  for (const table of tables) {
    for (const [key, text] of Object.entries(table)) {
      Dictionary.fr[key] = text.fr;
      Dictionary.en[key] = text.en;
    }
  }
}
mergeTexts(AppTexts, HudTexts, SurfaceTexts, InteriorTexts, SystemTexts, CoreTexts);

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

type LocaleListener = (locale: Locale) => void;
const listeners = new Set<LocaleListener>();

/** Calls `listener` after every change of language; the returned function stops it. */
export function onLocaleChange(listener: LocaleListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/**
 * Makes the locale the active one and stores it. When it changes, the texts already on screen are
 * rewritten in the new language (see `relabel`) and then each listener runs, so that panels drawn
 * from state draw themselves again.
 */
export function setLocale(locale: Locale): void {
  const previous = activeLocale;
  activeLocale = locale;
  try {
    localStorage.setItem(LOCALE_STORAGE_KEY, locale);
  } catch {
    // a store that refuses writes keeps the choice for this page only
  }
  if (previous === locale) return;
  if (typeof document !== 'undefined') relabel(document.body, previous);
  for (const listener of [...listeners]) {
    try {
      listener(locale);
    } catch (err) {
      console.error('[locale] a listener failed:', err);
    }
  }
}

/** Markup of the two options of a language selector; the given locale's option is selected. */
export function localeOptions(locale: string): string {
  const option = (value: Locale, label: string): string =>
    `<option value="${value}"${value === locale ? ' selected' : ''}>${label}</option>`;
  return option('fr', 'FR') + option('en', 'EN');
}

const PLACEHOLDER = /\{(\w+)\}/g;

/** A text `tr` gave, with what it was made from, so that it can be given again in another language. */
interface Rendered {
  key: string;
  params?: Record<string, unknown>;
}

/**
 * The texts `tr` gave lately, per locale, by the text itself. Bounded: past the limit the oldest
 * go first (a text that old has long been redrawn by its panel, or is still recorded under its
 * next use).
 */
const RENDERED_LIMIT = 4000;
const rendered: Record<Locale, Map<string, Rendered>> = { fr: new Map(), en: new Map() };

function remember(locale: Locale, text: string, entry: Rendered): void {
  const map = rendered[locale];
  if (map.has(text)) map.delete(text);
  else if (map.size >= RENDERED_LIMIT) map.delete(map.keys().next().value as string);
  map.set(text, entry);
}

const RELABELLED_ATTRIBUTES = ['title', 'aria-label', 'placeholder'] as const;

/**
 * Rewrites, under `root`, every text node and every title, label and placeholder attribute whose
 * whole value is a text `tr` gave in the `from` locale, in the active locale. What the player typed
 * (field values) and what came from the service are left alone unless they equal such a text.
 */
export function relabel(root: Node | null, from: Locale): void {
  if (!root || from === activeLocale) return;
  const known = rendered[from];
  if (known.size === 0) return;
  const again = (text: string | null): string | null => {
    if (text === null) return null;
    const entry = known.get(text);
    return entry ? tr(entry.key, entry.params) : null;
  };
  const doc = root.ownerDocument ?? (root as Document);
  const walker = doc.createTreeWalker(root, 0x1 | 0x4 /* elements and text */);
  for (let node: Node | null = walker.currentNode; node; node = walker.nextNode()) {
    if (node.nodeType === 3) {
      const next = again(node.nodeValue);
      if (next !== null && node.parentNode?.nodeName !== 'TEXTAREA') node.nodeValue = next;
    } else if (node.nodeType === 1) {
      const element = node as Element;
      for (const name of RELABELLED_ATTRIBUTES) {
        const next = again(element.getAttribute(name));
        if (next !== null) element.setAttribute(name, next);
      }
    }
  }
}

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
  if (!params) {
    remember(activeLocale, text, { key });
    return text;
  }
  const filled = text.replace(PLACEHOLDER, (whole, name: string) => {
    const value = Object.hasOwn(params, name) ? params[name] : undefined;
    return value === undefined || value === null ? whole : String(value);
  });
  remember(activeLocale, filled, { key, params });
  return filled;
}
