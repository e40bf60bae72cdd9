// German interface texts, key for key the English table.
#include "kestrune/ui/l10n/strings.h"

namespace kestrune {
namespace {

// German texts, keyed like the English table. Order is free, since toTable loads them into a hash
// where a repeated key replaces the earlier text. A key missing here shows the English text
// through L10n::string, and a key missing from both tables shows the key itself. A mistyped key is
// therefore no error, just an English fallback at runtime. Texts are UTF-8 literals read with
// QString::fromUtf8, so the umlauts and the „…“ quotes must stay valid UTF-8. Adjacent literals
// join with no separator, so each fragment keeps its own trailing space.
constexpr StringEntry kEntries[] = {
    {"common.systemDefault", "Systemstandard"},
    {"common.grant", "Erlauben"},
    {"common.granted", "Erlaubt"},
    {"win.settingsTitle", "Orvane-Einstellungen"},
    {"nav.settings", "Einstellungen"},
    {"tab.general", "Allgemein"},
    {"tab.pairing", "Kopplung"},
    {"tab.permissions", "Berechtigungen"},
    {"sub.general", "Start, Verbindung, Mobilmodus"},
    {"sub.pairing", "Kopplung mit dem iPhone"},
    {"sub.permissions", "Bildschirmaufnahme und Bedienungshilfen"},
    {"gen.launchLogin", "Bei der Anmeldung öffnen"},
    {"gen.launchLoginSub", "Erscheint beim Start deines Mac automatisch in der Menüleiste"},
    {"gen.remoteEnable", "Fernverbindung aktivieren"},
    {"gen.remoteEnableSub", "Verbindungen von deinem iPhone annehmen"},
    {"gen.portable", "Mobilmodus"},
    {"gen.portableSub",
     "Hält deinen Mac im Akkubetrieb auch bei geschlossenem Deckel wach (bei jedem Umschalten ist ein "
     "Administratorpasswort erforderlich)"},
    {"gen.portablePending", "Ein Passwort ist erforderlich. Bitte schalte den Mobilmodus erneut um."},
    {"gen.portableFooter",
     "Der Mobilmodus läuft bei geschlossenem Deckel weiter – am Netzteil wie im Akkubetrieb. Zusammen mit "
     "der Fernverbindung kannst du deinen Bildschirm auch unterwegs steuern."},
    {"gen.language", "Sprache"},
    {"pair.displayName", "Anzeigename dieses Mac"},
    {"pair.displayNameSub", "Wird in der Liste auf deinem iPhone angezeigt"},
    {"pair.scanPrompt", "Scanne den QR-Code unten mit der Orvane-App auf deinem iPhone"},
    {"pair.sessionId", "Sitzungs-ID"},
    {"pair.regenerate", "Kopplung neu erstellen"},
    {"pair.regenerateSub", "Bereits gekoppelte iPhones müssen erneut registriert werden"},
    {"pair.regenerateButton", "Neu erstellen"},
    {"pair.qrFailed", "QR-Code konnte nicht erstellt werden"},
    {"pair.remoteOff", "Fernverbindung ist deaktiviert"},
    {"pair.remoteOffBody", "Aktiviere die Fernverbindung, um dich von deinem iPhone aus zu verbinden."},
    {"pair.remoteOffButton", "Aktivieren"},
    {"pair.keyringProblem",
     "Schlüsselbund nicht verfügbar: Diese Kopplung gilt nur, bis Orvane beendet wird."},
    {"pair.footer",
     "Deine Zugangsdaten werden verschlüsselt gespeichert. Wenn du den QR-Code neu erstellst, können sich "
     "zuvor registrierte iPhones nicht mehr verbinden."},
    {"perm.screen", "Bildschirmaufnahme"},
    {"perm.screenSub", "Erforderlich, um den Bildschirm deines Mac auf deinem iPhone anzuzeigen"},
    {"perm.accessibility", "Bedienungshilfen"},
    {"perm.accessibilitySub",
     "Erforderlich, um Maus- und Tastatureingaben von deinem iPhone auf deinen Mac zu übertragen"},
    {"perm.footer",
     "„Erlauben“ öffnet den Berechtigungsdialog von macOS. Sobald die Berechtigung erteilt ist, wird sie "
     "automatisch übernommen (das kann einige Sekunden dauern)."},
    {"priv.title", "Datenschutz"},
    {"priv.p2p",
     "Das Video wird direkt zwischen deinen Geräten übertragen (Peer-to-Peer). Unser Server hilft nur beim "
     "Verbindungsaufbau und sieht deinen Bildschirm nie."},
    {"priv.noStore",
     "Bildschirminhalte werden nie aufgezeichnet oder gespeichert, und deine Tastatureingaben und Klicks "
     "werden nie protokolliert."},
    {"priv.perms",
     "Es werden nur die Berechtigungen „Bildschirmaufnahme“ und „Bedienungshilfen“ verwendet – und nur für "
     "die Fernansicht und Fernsteuerung."},
    {"diag.consent", "Diagnosedaten teilen"},
    {"diag.consentSub",
     "Sendet anonyme Absturzdiagnosen (über Apples MetricKit), um die Qualität zu verbessern. Persönliche "
     "Daten sind nicht enthalten. Du kannst dies jederzeit in den Einstellungen ändern."},
    {"menu.portablePending", "Ein Passwort ist erforderlich. Bitte erneut umschalten."},
    {"menu.permNeeded", "Berechtigungen müssen erteilt werden"},
    {"menu.pairing", "Kopplung …"},
    {"menu.settings", "Einstellungen …"},
    {"menu.guide", "Einführung"},
    {"menu.quit", "Beenden"},
    {"menu.about", "Über Orvane"},
    {"menu.checkUpdates", "Nach Updates suchen …"},
    {"status.stopped", "Gestoppt"},
    {"status.connecting", "Verbindung wird hergestellt …"},
    {"status.waiting", "Wartet (kein Betrachter verbunden)"},
    {"status.connected", "Verbunden (Betrachter)"},
    {"status.reconnecting", "Verbindung wird wiederhergestellt …"},
    {"onb.welcomeTitle", "Willkommen bei Orvane"},
    {"onb.welcomeBody",
     "Sieh dir den Bildschirm dieses Mac auf deinem iPhone an und steuere ihn. In der Nähe verbindest du "
     "dich direkt, unterwegs über das Internet."},
    {"onb.continue", "Weiter"},
    {"onb.permTitle", "Zwei Berechtigungen sind erforderlich"},
    {"onb.permBody",
     "Damit können wir den Bildschirm deines Mac auf deinem iPhone anzeigen und Eingaben von deinem iPhone "
     "übernehmen. Bildschirminhalte werden nie gespeichert."},
    {"onb.permScreenBody", "Zeigt den Bildschirm deines Mac auf deinem iPhone an"},
    {"onb.permAxBody", "Überträgt Eingaben von deinem iPhone auf deinen Mac"},
    {"onb.waiting", "Warte auf Berechtigung – es geht automatisch weiter, sobald beide erteilt sind"},
    {"onb.setupTitle", "Empfohlene Einstellungen"},
    {"onb.setupBody",
     "Einstellungen für einen schnellen Start. Du kannst sie später jederzeit in den Einstellungen ändern."},
    {"onb.launchBody", "Ist beim Start deines Mac automatisch aktiv"},
    {"onb.readyTitle", "Alles bereit"},
    {"onb.readyBody",
     "Öffne die Orvane-App auf deinem iPhone und scanne den als Nächstes angezeigten QR-Code, um die "
     "Kopplung abzuschließen."},
    {"onb.start", "Los geht’s"},
};

}  // namespace

// constinit makes the span a constant-initialised static pointing at kEntries, valid before any
// dynamic initialisation. LocalizationTables::shared can therefore read Strings::de from another
// translation unit regardless of initialisation order. The span's length comes from the array, so
// adding an entry needs no count update. kEntries has internal linkage, so Strings::de is the only
// route other files have to these texts.
constinit const StringTable Strings::de{kEntries};

}  // namespace kestrune
