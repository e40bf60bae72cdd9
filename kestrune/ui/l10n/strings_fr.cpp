// French interface texts, key for key the English table.
#include "kestrune/ui/l10n/strings.h"

namespace kestrune {
namespace {

// The French texts are paired with the same dotted keys, grouped by prefix such as gen., pair.,
// perm. and onb., and the array size is deduced from the entries listed. Adjacent literals are
// concatenated with no separator, so a wrapped sentence keeps its space at the end of the first
// piece. For example, "un mot de passe administrateur est " plus "requis à chaque changement)"
// form a single phrase. Apostrophes here are the typographic ’, as in "Réglages d’Orvane", so a
// texts search for the ASCII quote mark will not find them. The anonymous namespace keeps this
// kEntries apart from the other files' arrays of the same name.
constexpr StringEntry kEntries[] = {
    {"common.systemDefault", "Valeur par défaut du système"},
    {"common.grant", "Autoriser"},
    {"common.granted", "Autorisé"},
    {"win.settingsTitle", "Réglages d’Orvane"},
    {"nav.settings", "Réglages"},
    {"tab.general", "Général"},
    {"tab.pairing", "Jumelage"},
    {"tab.permissions", "Autorisations"},
    {"sub.general", "Démarrage, connexion, mode nomade"},
    {"sub.pairing", "Jumelage avec l’iPhone"},
    {"sub.permissions", "Enregistrement de l’écran et accessibilité"},
    {"gen.launchLogin", "Ouvrir à l’ouverture de session"},
    {"gen.launchLoginSub", "S’installe automatiquement dans la barre des menus au démarrage de votre Mac"},
    {"gen.remoteEnable", "Activer la connexion à distance"},
    {"gen.remoteEnableSub", "Accepter les connexions depuis votre iPhone"},
    {"gen.portable", "Mode nomade"},
    {"gen.portableSub",
     "Maintient votre Mac éveillé sur batterie, même écran rabattu (un mot de passe administrateur est "
     "requis à chaque changement)"},
    {"gen.portablePending", "Un mot de passe est requis. Veuillez basculer à nouveau le mode nomade."},
    {"gen.portableFooter",
     "Le mode nomade continue de fonctionner écran rabattu, sur secteur comme sur batterie. Associé à la "
     "connexion à distance, il vous permet de contrôler votre écran même lorsque vous n’êtes pas chez vous."},
    {"gen.language", "Langue"},
    {"pair.displayName", "Nom d’affichage de ce Mac"},
    {"pair.displayNameSub", "Affiché dans la liste sur votre iPhone"},
    {"pair.scanPrompt", "Scannez le code QR ci-dessous avec l’app Orvane sur votre iPhone"},
    {"pair.sessionId", "Identifiant de session"},
    {"pair.regenerate", "Régénérer le jumelage"},
    {"pair.regenerateSub", "Les iPhone déjà jumelés devront être enregistrés à nouveau"},
    {"pair.regenerateButton", "Régénérer"},
    {"pair.qrFailed", "Échec de la génération du code QR"},
    {"pair.remoteOff", "La connexion à distance est désactivée"},
    {"pair.remoteOffBody", "Activez la connexion à distance pour vous connecter depuis votre iPhone."},
    {"pair.remoteOffButton", "Activer"},
    {"pair.keyringProblem",
     "Trousseau indisponible : ce jumelage ne dure que jusqu’à la fermeture d’Orvane."},
    {"pair.footer",
     "Vos identifiants sont stockés de façon chiffrée. Si vous régénérez le code QR, les iPhone enregistrés "
     "auparavant ne pourront plus se connecter."},
    {"perm.screen", "Enregistrement de l’écran"},
    {"perm.screenSub", "Nécessaire pour afficher l’écran de votre Mac sur votre iPhone"},
    {"perm.accessibility", "Accessibilité"},
    {"perm.accessibilitySub",
     "Nécessaire pour appliquer à votre Mac les actions de la souris et du clavier de votre iPhone"},
    {"perm.footer",
     "Cliquer sur « Autoriser » ouvre la fenêtre d’autorisation de macOS. Une fois l’accès accordé, il "
     "s’applique automatiquement (cela peut prendre quelques secondes)."},
    {"priv.title", "Confidentialité"},
    {"priv.p2p",
     "La vidéo transite directement entre vos appareils (pair à pair). Notre serveur aide uniquement à "
     "établir la connexion et ne voit jamais votre écran."},
    {"priv.noStore",
     "Le contenu de l’écran n’est jamais enregistré ni sauvegardé, et vos frappes et clics ne sont jamais "
     "consignés."},
    {"priv.perms",
     "Les seules autorisations utilisées sont l’enregistrement de l’écran et l’accessibilité, uniquement "
     "pour permettre l’affichage et le contrôle à distance."},
    {"diag.consent", "Partager les données de diagnostic"},
    {"diag.consentSub",
     "Envoie des diagnostics de plantage anonymes (via MetricKit d’Apple) pour nous aider à améliorer la "
     "qualité. Aucune information personnelle n’est incluse. Vous pouvez modifier ce choix à tout moment "
     "dans les Réglages."},
    {"menu.portablePending", "Un mot de passe est requis. Veuillez recommencer."},
    {"menu.permNeeded", "Des autorisations doivent être accordées"},
    {"menu.pairing", "Jumelage…"},
    {"menu.settings", "Réglages…"},
    {"menu.guide", "Guide de démarrage"},
    {"menu.quit", "Quitter"},
    {"menu.about", "À propos d’Orvane"},
    {"menu.checkUpdates", "Rechercher des mises à jour…"},
    {"status.stopped", "Arrêté"},
    {"status.connecting", "Connexion…"},
    {"status.waiting", "En attente (visionneuse non connectée)"},
    {"status.connected", "Connecté (visionneuse)"},
    {"status.reconnecting", "Reconnexion…"},
    {"onb.welcomeTitle", "Bienvenue dans Orvane"},
    {"onb.welcomeBody",
     "Affichez et contrôlez l’écran de ce Mac depuis votre iPhone. Connectez-vous directement lorsque vous "
     "êtes à proximité, ou par Internet lorsque vous êtes loin."},
    {"onb.continue", "Continuer"},
    {"onb.permTitle", "Deux autorisations sont nécessaires"},
    {"onb.permBody",
     "Elles nous permettent d’afficher l’écran de votre Mac sur votre iPhone et d’appliquer les actions "
     "effectuées sur votre iPhone. Le contenu de l’écran n’est jamais enregistré."},
    {"onb.permScreenBody", "Affiche l’écran de votre Mac sur votre iPhone"},
    {"onb.permAxBody", "Applique à votre Mac les actions effectuées sur votre iPhone"},
    {"onb.waiting",
     "En attente des autorisations — la suite se fera automatiquement dès que les deux seront accordées"},
    {"onb.setupTitle", "Réglages recommandés"},
    {"onb.setupBody",
     "Des réglages pour bien démarrer tout de suite. Vous pourrez les modifier à tout moment dans les "
     "Réglages."},
    {"onb.launchBody", "Reste actif automatiquement au démarrage de votre Mac"},
    {"onb.readyTitle", "Tout est prêt"},
    {"onb.readyBody",
     "Ouvrez l’app Orvane sur votre iPhone et scannez le code QR qui s’affiche ensuite pour terminer le "
     "jumelage."},
    {"onb.start", "Commencer"},
};

}  // namespace

// Because of constinit, Strings::fr must be built from kEntries entirely at compile time,
// otherwise the build fails. That guarantees the table is filled before any dynamic
// initialization, so code that reads it from another file's static initializer sees every entry.
// It is also the only way code outside this file reaches these entries, because kEntries has
// internal linkage. The array has static storage duration, so anything StringTable keeps from it
// remains valid until the program ends.
constinit const StringTable Strings::fr{kEntries};

}  // namespace kestrune
