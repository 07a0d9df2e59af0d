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

  // the player's way through the game: what the panels, the connection and the screens tell
  'interior.prod.ingot': { fr: "Lingot métal", en: "Metal ingot" },
  'interior.prod.ore': { fr: "Minerai métal", en: "Metal ore" },
  'interior.prod.noOre': { fr: "Pas de minerai de métal sur cette planète : les foreuses n’extraient rien.", en: "No metal ore on this planet: the drills dig nothing." },
  'interior.prod.noWarehouse': { fr: "Pas d’entrepôt sur cette planète : rien n’est livré.", en: "No warehouse on this planet: nothing is delivered." },
  'interior.prod.tooLittleOre': { fr: "Trop peu de minerai extrait pour livrer quoi que ce soit : ajoutez des foreuses ou une route de transport vers l’entrepôt.", en: "Too little ore dug to deliver anything: add drills or a transport route to the warehouse." },
  'interior.prod.idleChain': { fr: "Sans chaîne complète, le bâtiment ne fait que gratter du minerai.", en: "Without a complete chain the building only scrapes ore." },
  'interior.chainCompleteIdle': { fr: "✓ Chaîne complète — aucune production", en: "✓ Complete chain — nothing produced" },
  'interior.moduleCost': { fr: "Module : {price} ¢", en: "Module: {price} ¢" },
  'interior.balanceAfter': { fr: "solde après : {credits} ¢", en: "balance after: {credits} ¢" },
};
