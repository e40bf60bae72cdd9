// Italian interface texts, key for key the English table.
#include "kestrune/ui/l10n/strings.h"

namespace kestrune {
namespace {

// Each Italian entry maps a dotted key to its text, with prefixes grouping the settings tabs,
// menu, status line and onboarding steps. The array length follows from the initializer list.
// Quotation inside a text uses the curly “ and ” in "Facendo clic su “Consenti”", and these need
// no escaping, whereas a plain ASCII double quote would end the literal early. Multi-line texts
// rely on adjacent-literal concatenation, which inserts nothing. For example, "anche quando sei "
// followed by "fuori casa." keeps its word gap only because of the trailing space in the first
// piece.
constexpr StringEntry kEntries[] = {
    {"common.systemDefault", "Predefinita di sistema"},
    {"common.grant", "Consenti"},
    {"common.granted", "Consentito"},
    {"win.settingsTitle", "Impostazioni di Orvane"},
    {"nav.settings", "Impostazioni"},
    {"tab.general", "Generali"},
    {"tab.pairing", "Abbinamento"},
    {"tab.permissions", "Autorizzazioni"},
    {"sub.general", "Avvio, connessione, modalità portatile"},
    {"sub.pairing", "Abbinamento con iPhone"},
    {"sub.permissions", "Registrazione schermo e accessibilità"},
    {"gen.launchLogin", "Apri al login"},
    {"gen.launchLoginSub", "Compare automaticamente nella barra dei menu all’avvio del Mac"},
    {"gen.remoteEnable", "Abilita connessione remota"},
    {"gen.remoteEnableSub", "Accetta connessioni dal tuo iPhone"},
    {"gen.portable", "Modalità portatile"},
    {"gen.portableSub",
     "Mantiene attivo il Mac a batteria anche con il coperchio chiuso (ogni attivazione o disattivazione "
     "richiede la password di amministratore)"},
    {"gen.portablePending", "È necessaria una password. Attiva o disattiva di nuovo la modalità portatile."},
    {"gen.portableFooter",
     "La modalità portatile continua a funzionare con il coperchio chiuso, sia con l’alimentatore sia a "
     "batteria. Insieme alla connessione remota, ti permette di controllare lo schermo anche quando sei "
     "fuori casa."},
    {"gen.language", "Lingua"},
    {"pair.displayName", "Nome visualizzato di questo Mac"},
    {"pair.displayNameSub", "Mostrato nell’elenco sul tuo iPhone"},
    {"pair.scanPrompt", "Scansiona il codice QR qui sotto con l’app Orvane sul tuo iPhone"},
    {"pair.sessionId", "ID sessione"},
    {"pair.regenerate", "Rigenera abbinamento"},
    {"pair.regenerateSub", "Gli iPhone già abbinati dovranno essere registrati di nuovo"},
    {"pair.regenerateButton", "Rigenera"},
    {"pair.qrFailed", "Impossibile generare il codice QR"},
    {"pair.remoteOff", "La connessione remota è disattivata"},
    {"pair.remoteOffBody", "Attiva la connessione remota per collegarti dal tuo iPhone."},
    {"pair.remoteOffButton", "Attiva"},
    {"pair.keyringProblem",
     "Portachiavi non disponibile: questo abbinamento vale solo finché Orvane resta aperto."},
    {"pair.footer",
     "Le tue credenziali sono archiviate in forma crittografata. Se rigeneri il codice QR, gli iPhone "
     "registrati in precedenza non potranno più connettersi."},
    {"perm.screen", "Registrazione schermo"},
    {"perm.screenSub", "Necessaria per mostrare lo schermo del Mac sul tuo iPhone"},
    {"perm.accessibility", "Accessibilità"},
    {"perm.accessibilitySub", "Necessaria per applicare al Mac i comandi di mouse e tastiera del tuo iPhone"},
    {"perm.footer",
     "Facendo clic su “Consenti” si apre la finestra di autorizzazione di macOS. Una volta concessa, "
     "l’autorizzazione viene applicata automaticamente (potrebbe richiedere qualche secondo)."},
    {"priv.title", "Privacy"},
    {"priv.p2p",
     "Il video viene trasmesso direttamente tra i tuoi dispositivi (peer-to-peer). Il nostro server aiuta "
     "solo a stabilire la connessione e non vede mai il tuo schermo."},
    {"priv.noStore",
     "Il contenuto dello schermo non viene mai registrato né salvato, e i tasti premuti e i clic non vengono "
     "mai memorizzati."},
    {"priv.perms",
     "Le uniche autorizzazioni usate sono Registrazione schermo e Accessibilità, e solo per consentire la "
     "visualizzazione e il controllo da remoto."},
    {"diag.consent", "Condividi dati di diagnostica"},
    {"diag.consentSub",
     "Invia dati di diagnostica anonimi sugli arresti anomali (tramite MetricKit di Apple) per aiutarci a "
     "migliorare la qualità. Non sono incluse informazioni personali. Puoi modificare questa scelta in "
     "qualsiasi momento nelle Impostazioni."},
    {"menu.portablePending", "È necessaria una password. Riprova."},
    {"menu.permNeeded", "Occorre configurare le autorizzazioni"},
    {"menu.pairing", "Abbinamento…"},
    {"menu.settings", "Impostazioni…"},
    {"menu.guide", "Guida introduttiva"},
    {"menu.quit", "Esci"},
    {"menu.about", "Informazioni su Orvane"},
    {"menu.checkUpdates", "Verifica aggiornamenti…"},
    {"status.stopped", "Interrotto"},
    {"status.connecting", "Connessione in corso…"},
    {"status.waiting", "In attesa (visualizzatore non connesso)"},
    {"status.connected", "Connesso (visualizzatore)"},
    {"status.reconnecting", "Riconnessione in corso…"},
    {"onb.welcomeTitle", "Benvenuto in Orvane"},
    {"onb.welcomeBody",
     "Visualizza e controlla lo schermo di questo Mac dal tuo iPhone. Collegati direttamente quando sei "
     "vicino, oppure via internet quando sei fuori casa."},
    {"onb.continue", "Continua"},
    {"onb.permTitle", "Servono due autorizzazioni"},
    {"onb.permBody",
     "Ci permettono di mostrare lo schermo del Mac sul tuo iPhone e di applicare i comandi inviati dal tuo "
     "iPhone. Il contenuto dello schermo non viene mai salvato."},
    {"onb.permScreenBody", "Mostra lo schermo del Mac sul tuo iPhone"},
    {"onb.permAxBody", "Applica al Mac i comandi inviati dal tuo iPhone"},
    {"onb.waiting",
     "In attesa delle autorizzazioni — si prosegue automaticamente quando entrambe sono concesse"},
    {"onb.setupTitle", "Impostazioni consigliate"},
    {"onb.setupBody",
     "Impostazioni per iniziare subito. Puoi modificarle in qualsiasi momento nelle Impostazioni."},
    {"onb.launchBody", "Resta attivo automaticamente all’avvio del Mac"},
    {"onb.readyTitle", "È tutto pronto"},
    {"onb.readyBody",
     "Apri l’app Orvane sul tuo iPhone e scansiona il codice QR mostrato di seguito per completare "
     "l’abbinamento."},
    {"onb.start", "Inizia"},
};

}  // namespace

// With constinit, Strings::it is only accepted if its construction from kEntries is a constant
// expression. That makes the table ready before any dynamic initializer in the program runs, and
// reading it during another file's static setup cannot observe a partly built object. Since
// kEntries is confined to this file by the anonymous namespace, this definition is the sole path
// to the Italian texts. The array lives for the whole run, so the table can rely on it.
constinit const StringTable Strings::it{kEntries};

}  // namespace kestrune
