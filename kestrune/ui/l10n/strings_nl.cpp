// Dutch interface texts, key for key the English table.
#include "kestrune/ui/l10n/strings.h"

namespace kestrune {
namespace {

// The Dutch texts are paired with the same dotted keys, grouped by prefix for the settings tabs,
// menu items, status line and onboarding screens, and the array length follows from the
// initializers. Adjacent literals are joined with nothing between them, so the trailing space in
// "elke keer dat je dit omzet, is een " is what separates it from "beheerderswachtwoord vereist)".
// Quoted button names use the curly ‘ and ’, as in "‘Sta toe’", and the ellipsis in "Koppelen…" is
// a single character, not three dots. The anonymous namespace lets each language file name its
// array kEntries without clashing.
constexpr StringEntry kEntries[] = {
    {"common.systemDefault", "Systeemstandaard"},
    {"common.grant", "Sta toe"},
    {"common.granted", "Toegestaan"},
    {"win.settingsTitle", "Orvane-instellingen"},
    {"nav.settings", "Instellingen"},
    {"tab.general", "Algemeen"},
    {"tab.pairing", "Koppelen"},
    {"tab.permissions", "Toestemmingen"},
    {"sub.general", "Opstarten, verbinding, draagbare modus"},
    {"sub.pairing", "Koppelen met iPhone"},
    {"sub.permissions", "Schermopname en toegankelijkheid"},
    {"gen.launchLogin", "Open bij inloggen"},
    {"gen.launchLoginSub", "Staat automatisch in de menubalk zodra je Mac opstart"},
    {"gen.remoteEnable", "Verbinding op afstand inschakelen"},
    {"gen.remoteEnableSub", "Verbindingen vanaf je iPhone accepteren"},
    {"gen.portable", "Draagbare modus"},
    {"gen.portableSub",
     "Houdt je Mac op de batterij wakker, zelfs met het deksel dicht (elke keer dat je dit omzet, is een "
     "beheerderswachtwoord vereist)"},
    {"gen.portablePending", "Er is een wachtwoord vereist. Zet de draagbare modus opnieuw om."},
    {"gen.portableFooter",
     "De draagbare modus blijft werken met het deksel dicht, op netstroom en op de batterij. Samen met "
     "verbinding op afstand kun je je scherm bedienen, ook als je niet thuis bent."},
    {"gen.language", "Taal"},
    {"pair.displayName", "Weergavenaam van deze Mac"},
    {"pair.displayNameSub", "Wordt getoond in de lijst op je iPhone"},
    {"pair.scanPrompt", "Scan de onderstaande QR-code met de Orvane-app op je iPhone"},
    {"pair.sessionId", "Sessie-ID"},
    {"pair.regenerate", "Koppeling opnieuw aanmaken"},
    {"pair.regenerateSub", "Bestaande iPhones moeten opnieuw worden geregistreerd"},
    {"pair.regenerateButton", "Maak opnieuw aan"},
    {"pair.qrFailed", "QR-code aanmaken mislukt"},
    {"pair.remoteOff", "Verbinding op afstand staat uit"},
    {"pair.remoteOffBody", "Schakel verbinding op afstand in om vanaf je iPhone verbinding te maken."},
    {"pair.remoteOffButton", "Schakel in"},
    {"pair.keyringProblem", "Sleutelbos niet beschikbaar: deze koppeling geldt alleen tot Orvane stopt."},
    {"pair.footer",
     "Je inloggegevens worden versleuteld bewaard. Als je de QR-code opnieuw aanmaakt, kunnen eerder "
     "geregistreerde iPhones geen verbinding meer maken."},
    {"perm.screen", "Schermopname"},
    {"perm.screenSub", "Nodig om het scherm van je Mac op je iPhone te tonen"},
    {"perm.accessibility", "Toegankelijkheid"},
    {"perm.accessibilitySub", "Nodig om muis- en toetsenbordinvoer van je iPhone op je Mac toe te passen"},
    {"perm.footer",
     "Als je op ‘Sta toe’ klikt, wordt het toestemmingsvenster van macOS geopend. Zodra de toestemming is "
     "gegeven, wordt deze automatisch toegepast (dit kan enkele seconden duren)."},
    {"priv.title", "Privacy"},
    {"priv.p2p",
     "Video gaat rechtstreeks tussen je apparaten (peer-to-peer). Onze server helpt alleen bij het opzetten "
     "van de verbinding en ziet je scherm nooit."},
    {"priv.noStore",
     "Scherminhoud wordt nooit opgenomen of bewaard, en je toetsaanslagen en klikken worden nooit "
     "vastgelegd."},
    {"priv.perms",
     "De enige gebruikte toestemmingen zijn Schermopname en Toegankelijkheid, en alleen om bekijken en "
     "bedienen op afstand mogelijk te maken."},
    {"diag.consent", "Diagnostische gegevens delen"},
    {"diag.consentSub",
     "Stuur anonieme crashdiagnostiek (via MetricKit van Apple) om de kwaliteit te helpen verbeteren. Er "
     "worden geen persoonsgegevens meegestuurd. Je kunt dit op elk moment wijzigen in Instellingen."},
    {"menu.portablePending", "Er is een wachtwoord vereist. Zet het opnieuw om."},
    {"menu.permNeeded", "Toestemmingen moeten worden ingesteld"},
    {"menu.pairing", "Koppelen…"},
    {"menu.settings", "Instellingen…"},
    {"menu.guide", "Aan de slag-gids"},
    {"menu.quit", "Stop"},
    {"menu.about", "Over Orvane"},
    {"menu.checkUpdates", "Zoek naar updates…"},
    {"status.stopped", "Gestopt"},
    {"status.connecting", "Verbinden…"},
    {"status.waiting", "Wachten (geen kijker verbonden)"},
    {"status.connected", "Verbonden (kijker)"},
    {"status.reconnecting", "Opnieuw verbinden…"},
    {"onb.welcomeTitle", "Welkom bij Orvane"},
    {"onb.welcomeBody",
     "Bekijk en bedien het scherm van deze Mac vanaf je iPhone. Maak rechtstreeks verbinding als je in de "
     "buurt bent, of via internet als je onderweg bent."},
    {"onb.continue", "Ga door"},
    {"onb.permTitle", "Er zijn twee toestemmingen nodig"},
    {"onb.permBody",
     "Hiermee kunnen we het scherm van je Mac op je iPhone tonen en invoer van je iPhone toepassen. "
     "Scherminhoud wordt nooit bewaard."},
    {"onb.permScreenBody", "Toont het scherm van je Mac op je iPhone"},
    {"onb.permAxBody", "Past invoer van je iPhone toe op je Mac"},
    {"onb.waiting", "Wachten op toestemming — gaat automatisch verder zodra beide zijn gegeven"},
    {"onb.setupTitle", "Aanbevolen instellingen"},
    {"onb.setupBody",
     "Instellingen om direct aan de slag te gaan. Je kunt ze later altijd wijzigen in Instellingen."},
    {"onb.launchBody", "Blijft automatisch actief zodra je Mac opstart"},
    {"onb.readyTitle", "Je bent er klaar voor"},
    {"onb.readyBody",
     "Open de Orvane-app op je iPhone en scan de QR-code die hierna wordt getoond om het koppelen te "
     "voltooien."},
    {"onb.start", "Aan de slag"},
};

}  // namespace

// Because of constinit, the compiler must initialize Strings::nl from kEntries as a constant or
// reject the build. So the table holds every entry before any dynamic initializer runs, and code
// that reads it during another file's static setup sees it complete. It is the only route to these
// texts from outside this file, since kEntries has internal linkage. kEntries has static storage
// duration, so anything the table keeps from it stays valid for the whole run.
constinit const StringTable Strings::nl{kEntries};

}  // namespace kestrune
