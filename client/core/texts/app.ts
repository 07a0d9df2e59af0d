// Texts of the screens before the game (sign-in, registration, joining an empire, company setup)
// and of the session's own notices.
import type { Texts } from './types';

export const AppTexts: Texts = {
  'signin.lang': { fr: 'Lang', en: 'Lang' },
  'signin.subtitle': { fr: 'Gérez votre empire minier interstellaire', en: 'Run your interstellar mining empire' },
  'signin.tabLogin': { fr: 'Connexion', en: 'Sign in' },
  'signin.tabRegister': { fr: 'Créer un compte', en: 'Create an account' },
  'signin.tabJoin': { fr: 'Rejoindre', en: 'Join' },
  'signin.emailPlaceholder': { fr: 'commandant@exemple.fr', en: 'commander@example.com' },
  'signin.username': { fr: 'Pseudo', en: 'Username' },
  'signin.usernamePlaceholder': { fr: 'CommandantOrion', en: 'CommanderOrion' },
  'signin.confirmPassword': { fr: 'Confirmer le mot de passe', en: 'Confirm password' },
  'signin.register': { fr: 'Créer le compte', en: 'Create account' },
  'signin.joinHint': {
    fr: "Connecte-toi d'abord, puis colle le code d'invitation reçu de ton allié.",
    en: 'Sign in first, then paste the invitation code your ally sent you.',
  },
  'signin.inviteCode': { fr: "Code d'invitation", en: 'Invitation code' },
  'signin.inviteCodePlaceholder': { fr: 'ex: abc123xyz', en: 'e.g. abc123xyz' },
  'signin.join': { fr: 'Se connecter & rejoindre', en: 'Sign in & join' },
  'signin.fillAll': { fr: 'Remplis tous les champs.', en: 'Please fill in every field.' },
  'signin.passwordMismatch': { fr: 'Les mots de passe ne correspondent pas.', en: 'The passwords do not match.' },
  'signin.gameUnavailable': { fr: 'Le jeu n\'a pas pu être chargé. Réessayez.', en: 'The game could not be loaded. Please try again.' },
  'setup.subtitle': { fr: 'Bienvenue, commandant. Nommez votre empire.', en: 'Welcome, commander. Name your empire.' },
  'setup.companyName': { fr: 'Nom de la company', en: 'Company name' },
  'setup.companyPlaceholder': { fr: 'ex: Orion Industries', en: 'e.g. Orion Industries' },
  'setup.found': { fr: "Fonder l'empire", en: 'Found the empire' },
  'setup.nameMissing': { fr: 'Entre un nom pour ta company.', en: 'Enter a name for your company.' },
  'session.logoutAllFailed': { fr: 'Déconnexion partout impossible : {error}', en: 'Could not sign out everywhere: {error}' },

  // the player's way through the game: what the panels, the connection and the screens tell
  'signin.missing': { fr: "Il manque : {fields}.", en: "Missing: {fields}." },
  'signin.field.email': { fr: "e-mail", en: "e-mail" },
  'signin.field.password': { fr: "mot de passe", en: "password" },
  'signin.field.username': { fr: "pseudo", en: "username" },
  'signin.field.inviteCode': { fr: "code d’invitation", en: "invitation code" },
  'setup.nameTooLong': { fr: "Le nom compte {length} caractères ; {max} au plus : raccourcis-le.", en: "The name has {length} characters; {max} at most: shorten it." },
};
