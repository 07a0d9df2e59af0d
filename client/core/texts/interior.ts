// Texts of the interior editor: its panel, module names, chain status and notices.
import type { Texts } from './types';

export const InteriorTexts: Texts = {
  'module.extractor': { fr: 'Foreuse', en: 'Drill' },
  'module.foundry': { fr: 'Fonderie', en: 'Smelter' },
  'module.constructor': { fr: 'Constructeur', en: 'Constructor' },
  'module.landing_pad': { fr: 'Pad drone', en: 'Drone pad' },
  'module.conveyor': { fr: 'Convoyeur', en: 'Conveyor' },
  'interior.loadingNotice': { fr: 'Intérieur en cours de chargement…', en: 'The interior is still loading…' },
  'interior.outgoingTaken': { fr: 'Ce module a déjà un convoyeur sortant.', en: 'This module already has an outgoing conveyor.' },
  'interior.loading': { fr: 'Chargement de l’intérieur…', en: 'Loading the interior…' },
  'interior.reload': { fr: '↻ Recharger', en: '↻ Reload' },
  'interior.loadFailed': { fr: 'Chargement impossible : modifications bloquées', en: 'Could not load: changes are locked' },
  'interior.plate': { fr: 'Plaque métal', en: 'Metal plate' },
  'interior.title': { fr: 'INTÉRIEUR — Bâtiment minier Nv.{level}', en: 'INTERIOR — Mining building Lv.{level}' },
  'interior.production': { fr: 'PRODUCTION', en: 'PRODUCTION' },
  'interior.conveyorFrom': { fr: 'Source ({x}, {z}) — cliquer sur destination', en: 'Source ({x}, {z}) — click the destination' },
  'interior.conveyorHint': { fr: 'Cliquer sur un module source, puis destination', en: 'Click a source module, then its destination' },
  'interior.delete': { fr: '✕ Supprimer', en: '✕ Delete' },
  'interior.hint': {
    fr: 'Survol pour prévisualiser · Clic pour placer · ✕ pour supprimer',
    en: 'Hover to preview · Click to place · ✕ to delete',
  },
  'interior.exit': { fr: '← RETOUR SURFACE', en: '← BACK TO SURFACE' },
  'interior.saveFailed': { fr: 'Sauvegarde impossible', en: 'Could not save' },
  'interior.notLoaded': {
    fr: "Intérieur non chargé : rien n'est enregistré. Rechargez-le.",
    en: 'Interior not loaded: nothing is saved. Reload it.',
  },
  'interior.chainComplete': { fr: '✓ Chaîne complète — production active', en: '✓ Chain complete — producing' },
  'interior.missing': { fr: 'Manque : {types}', en: 'Missing: {types}' },
  'interior.unwired': { fr: 'Relier via convoyeur : {types}', en: 'Link by conveyor: {types}' },
  'interior.inactive': { fr: '— inactif', en: '— idle' },
  'interior.detail': { fr: '{plates}/tick · {drills} foreuse(s) nv.{level}', en: '{plates}/tick · {drills} drill(s) lv.{level}' },
};
