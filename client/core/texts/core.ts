// Texts of the core: error lines, the English of the game service's refusals (the service writes
// its refusals in French, or in English words the client turns into its own messages).
import type { Texts } from './types';

export const CoreTexts: Texts = {
  'error.line': { fr: 'Error: {message}', en: 'Error: {message}' },
  'error.noToken': { fr: 'Réponse de connexion sans jeton', en: 'Sign-in answer without a token' },
  'error.credits': { fr: 'Crédits insuffisants', en: 'Not enough credits' },
  'error.creditsNeed': { fr: 'Crédits insuffisants ({need} nécessaires)', en: 'Not enough credits ({need} needed)' },
  'error.notFound': { fr: 'Ressource introuvable', en: 'Not found' },
  'error.unauthorized': { fr: 'Non authentifié — reconnecte-toi', en: 'Not signed in — please sign in again' },
  'error.forbidden': { fr: 'Action non autorisée', en: 'Not allowed' },
  'error.exists': { fr: 'Existe déjà', en: 'Already exists' },
  'error.invalid': { fr: 'Données invalides', en: 'Invalid data' },
  'error.tech': { fr: 'Technologie requise non débloquée', en: 'A required technology is not researched yet' },
  'error.slot': { fr: 'Aucun emplacement disponible', en: 'No free slot' },
  'error.route': { fr: 'Route introuvable', en: 'Route not found' },

  // whole refusals of the game service
  'refusal.wrongPassword': { fr: 'E-mail ou mot de passe incorrect', en: 'Wrong e-mail or password' },
  'refusal.tooMany': { fr: 'Trop de tentatives, réessayez dans {seconds} s', en: 'Too many attempts, try again in {seconds} s' },
  'refusal.tooManyInvites': {
    fr: "Trop d'invitations en cours ({count} au plus) : attendez qu'une expire",
    en: 'Too many open invitations (at most {count}): wait for one to expire',
  },
  'refusal.unknownField': { fr: 'La requête contient un champ inconnu', en: 'The request holds an unknown field' },
  'refusal.depositTaken': { fr: 'Ce gisement de minerai est déjà exploité.', en: 'This ore deposit is already mined.' },
  'refusal.notBuildable': { fr: 'Ce type de bâtiment ne peut pas être construit', en: 'This kind of building cannot be built' },
  'refusal.notOnDeposit': { fr: 'Placez le bâtiment sur un gisement de minerai.', en: 'Place the building on an ore deposit.' },
  'refusal.onlyMining': { fr: 'Seul un bâtiment minier a un intérieur', en: 'Only a mining building has an interior' },
  'refusal.twoBuildings': { fr: 'Une liaison relie deux bâtiments différents', en: 'A route links two different buildings' },
  'refusal.samePlanet': {
    fr: "Les deux bâtiments d'une liaison doivent être sur la même planète",
    en: 'Both buildings of a route must be on the same planet',
  },
  'refusal.companyLength': { fr: 'Le nom de la company doit compter de 1 à 60 caractères', en: 'The company name must be 1 to 60 characters long' },
  'refusal.companyControl': {
    fr: 'Le nom de la company ne doit pas contenir de caractères de contrôle',
    en: 'The company name must not hold control characters',
  },
  // field checks of the game service: a field's label followed by what is wrong with it
  'field.username': { fr: 'le pseudo', en: 'the username' },
  'field.email': { fr: "l'adresse e-mail", en: 'the email address' },
  'field.password': { fr: 'le mot de passe', en: 'the password' },
  'field.name': { fr: 'le nom de la company', en: 'the company name' },
  'field.code': { fr: "le code d'invitation", en: 'the invitation code' },
  'check.required': { fr: 'est obligatoire', en: 'is required' },
  'check.notEmpty': { fr: 'ne doit pas être vide', en: 'must not be empty' },
  'check.minLength': { fr: 'doit contenir au moins {n} caractères', en: 'must be at least {n} characters long' },
  'check.maxLength': { fr: 'doit contenir au plus {n} caractères', en: 'must be at most {n} characters long' },
  'check.username': {
    fr: 'doit compter de 3 à 32 caractères : lettres (accents compris), chiffres, _ ou -',
    en: 'must be 3 to 32 characters: letters (accents included), digits, _ or -',
  },
  'check.email': { fr: 'doit avoir la forme nom@domaine.fr', en: 'must look like name@domain.com' },
  'check.pattern': { fr: "n'a pas la forme attendue", en: 'does not have the expected form' },
  'check.type': { fr: 'doit être un texte', en: 'must be a text' },

  // the player's way through the game: what the panels, the connection and the screens tell
  'error.serviceUnreachable': { fr: "Service de jeu injoignable : vérifie la connexion, puis réessaie.", en: "Game service unreachable: check the connection, then try again." },
};
