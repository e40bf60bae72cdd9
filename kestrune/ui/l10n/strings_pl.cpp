// Polish interface texts, key for key the English table.
#include "kestrune/ui/l10n/strings.h"

namespace kestrune {
namespace {

// Each value is a UTF-8 literal with typographic characters such as ’, „ ” and the
// single-character …, so the file must be compiled as UTF-8 for them to display intact. Long texts
// are split into adjacent literals that the compiler joins, so the space at each break must stay
// at the end of the first half. The unnamed namespace gives kEntries internal linkage, which lets
// every language file use the same name without a link clash. No text carries a placeholder.
// perm.footer quotes the common.grant label „Zezwól” by hand, so changing one means changing the
// other.
constexpr StringEntry kEntries[] = {
    {"common.systemDefault", "Ustawienie systemowe"},
    {"common.grant", "Zezwól"},
    {"common.granted", "Przyznano"},
    {"win.settingsTitle", "Ustawienia Orvane"},
    {"nav.settings", "Ustawienia"},
    {"tab.general", "Ogólne"},
    {"tab.pairing", "Parowanie"},
    {"tab.permissions", "Uprawnienia"},
    {"sub.general", "Uruchamianie, połączenie, tryb przenośny"},
    {"sub.pairing", "Parowanie z iPhone’em"},
    {"sub.permissions", "Nagrywanie ekranu i dostępność"},
    {"gen.launchLogin", "Otwieraj po zalogowaniu"},
    {"gen.launchLoginSub", "Po uruchomieniu Maca automatycznie pojawia się na pasku menu"},
    {"gen.remoteEnable", "Włącz połączenie zdalne"},
    {"gen.remoteEnableSub", "Akceptuj połączenia z Twojego iPhone’a"},
    {"gen.portable", "Tryb przenośny"},
    {"gen.portableSub",
     "Nie pozwala Macowi zasnąć na baterii, nawet przy zamkniętej pokrywie (każde przełączenie wymaga hasła "
     "administratora)"},
    {"gen.portablePending", "Wymagane jest hasło. Przełącz tryb przenośny ponownie."},
    {"gen.portableFooter",
     "Tryb przenośny działa przy zamkniętej pokrywie zarówno na zasilaczu, jak i na baterii. Razem z "
     "połączeniem zdalnym pozwala sterować ekranem, nawet gdy jesteś poza domem."},
    {"gen.language", "Język"},
    {"pair.displayName", "Nazwa wyświetlana tego Maca"},
    {"pair.displayNameSub", "Widoczna na liście w Twoim iPhonie"},
    {"pair.scanPrompt", "Zeskanuj poniższy kod QR w aplikacji Orvane na iPhonie"},
    {"pair.sessionId", "ID sesji"},
    {"pair.regenerate", "Wygeneruj parowanie ponownie"},
    {"pair.regenerateSub", "Dotychczasowe iPhone’y trzeba będzie zarejestrować ponownie"},
    {"pair.regenerateButton", "Wygeneruj ponownie"},
    {"pair.qrFailed", "Nie udało się wygenerować kodu QR"},
    {"pair.remoteOff", "Połączenie zdalne jest wyłączone"},
    {"pair.remoteOffBody", "Włącz połączenie zdalne, aby łączyć się z iPhone’a."},
    {"pair.remoteOffButton", "Włącz"},
    {"pair.keyringProblem", "Pęk kluczy niedostępny: to parowanie działa tylko do zamknięcia Orvane."},
    {"pair.footer",
     "Twoje dane uwierzytelniające są przechowywane w postaci zaszyfrowanej. Po ponownym wygenerowaniu kodu "
     "QR wcześniej zarejestrowane iPhone’y nie będą mogły się połączyć."},
    {"perm.screen", "Nagrywanie ekranu"},
    {"perm.screenSub", "Wymagane, aby wyświetlać ekran Maca na iPhonie"},
    {"perm.accessibility", "Dostępność"},
    {"perm.accessibilitySub",
     "Wymagane, aby przekazywać do Maca ruchy myszy i naciśnięcia klawiszy z iPhone’a"},
    {"perm.footer",
     "Kliknięcie „Zezwól” otwiera okno uprawnień systemu macOS. Po przyznaniu uprawnienie zostanie "
     "zastosowane automatycznie (może to potrwać kilka sekund)."},
    {"priv.title", "Prywatność"},
    {"priv.p2p",
     "Obraz jest przesyłany bezpośrednio między Twoimi urządzeniami (peer-to-peer). Nasz serwer pomaga "
     "jedynie nawiązać połączenie i nigdy nie widzi Twojego ekranu."},
    {"priv.noStore",
     "Zawartość ekranu nigdy nie jest nagrywana ani zapisywana, a naciśnięcia klawiszy i kliknięcia nigdy "
     "nie są rejestrowane."},
    {"priv.perms",
     "Używane są wyłącznie uprawnienia Nagrywanie ekranu i Dostępność, i to tylko do zdalnego podglądu i "
     "sterowania."},
    {"diag.consent", "Udostępniaj dane diagnostyczne"},
    {"diag.consentSub",
     "Wysyłaj anonimowe dane diagnostyczne o awariach (przez MetricKit firmy Apple), aby pomóc poprawić "
     "jakość. Nie zawierają one danych osobowych. Możesz to zmienić w dowolnej chwili w Ustawieniach."},
    {"menu.portablePending", "Wymagane jest hasło. Przełącz ponownie."},
    {"menu.permNeeded", "Należy ustawić uprawnienia"},
    {"menu.pairing", "Parowanie…"},
    {"menu.settings", "Ustawienia…"},
    {"menu.guide", "Przewodnik dla początkujących"},
    {"menu.quit", "Zakończ"},
    {"menu.about", "O programie Orvane"},
    {"menu.checkUpdates", "Sprawdź uaktualnienia…"},
    {"status.stopped", "Zatrzymano"},
    {"status.connecting", "Łączenie…"},
    {"status.waiting", "Oczekiwanie (brak połączonego widza)"},
    {"status.connected", "Połączono (widz)"},
    {"status.reconnecting", "Ponowne łączenie…"},
    {"onb.welcomeTitle", "Witaj w Orvane"},
    {"onb.welcomeBody",
     "Oglądaj ekran tego Maca i steruj nim z iPhone’a. Łącz się bezpośrednio, gdy jesteś w pobliżu, lub "
     "przez internet, gdy jesteś daleko."},
    {"onb.continue", "Dalej"},
    {"onb.permTitle", "Potrzebne są dwa uprawnienia"},
    {"onb.permBody",
     "Pozwalają wyświetlać ekran Maca na iPhonie i przekazywać do niego polecenia z iPhone’a. Zawartość "
     "ekranu nigdy nie jest zapisywana."},
    {"onb.permScreenBody", "Wyświetla ekran Maca na iPhonie"},
    {"onb.permAxBody", "Przekazuje polecenia z iPhone’a do Maca"},
    {"onb.waiting", "Oczekiwanie na uprawnienia — po przyznaniu obu nastąpi automatyczne przejście dalej"},
    {"onb.setupTitle", "Zalecane ustawienia"},
    {"onb.setupBody",
     "Ustawienia, dzięki którym od razu zaczniesz. W każdej chwili możesz je zmienić w Ustawieniach."},
    {"onb.launchBody", "Uruchamia się automatycznie wraz z Makiem"},
    {"onb.readyTitle", "Wszystko gotowe"},
    {"onb.readyBody",
     "Otwórz aplikację Orvane na iPhonie i zeskanuj kod QR, który pojawi się w następnym kroku, aby "
     "dokończyć parowanie."},
    {"onb.start", "Zaczynamy"},
};

}  // namespace

// constinit requires this definition of the member declared in strings.h to be initialised at
// compile time from kEntries. Code running in other files' static initialisers can therefore read
// it whatever the initialisation order, and a StringTable constructor that cannot run at compile
// time fails the build here. The onboarding view HTML-escapes onb.welcomeBody, onb.permBody,
// onb.setupBody and onb.readyBody before showing them, so a < or & typed in those texts appears
// exactly as written.
constinit const StringTable Strings::pl{kEntries};

}  // namespace kestrune
