// Spanish interface texts, key for key the English table.
#include "kestrune/ui/l10n/strings.h"

namespace kestrune {
namespace {

// Each entry pairs a dotted key with the Spanish text shown for it, and the key prefixes (gen.,
// pair., menu., onb. and so on) group entries by screen. The array length comes from the
// initializers, so adding or removing an entry needs no size edit here. Long texts are split into
// adjacent literals that the compiler joins with nothing between them, so any space belongs at the
// end of one piece. For example, "contraseña de " followed by "administrador" gives "contraseña de
// administrador", but without that trailing space the two words would run together. The anonymous
// namespace keeps kEntries local, so every language file can reuse the name.
constexpr StringEntry kEntries[] = {
    {"common.systemDefault", "Predeterminado del sistema"},
    {"common.grant", "Permitir"},
    {"common.granted", "Permitido"},
    {"win.settingsTitle", "Ajustes de Orvane"},
    {"nav.settings", "Ajustes"},
    {"tab.general", "General"},
    {"tab.pairing", "Vinculación"},
    {"tab.permissions", "Permisos"},
    {"sub.general", "Inicio, conexión, modo portátil"},
    {"sub.pairing", "Vinculación con el iPhone"},
    {"sub.permissions", "Grabación de pantalla y accesibilidad"},
    {"gen.launchLogin", "Abrir al iniciar sesión"},
    {"gen.launchLoginSub", "Aparece automáticamente en la barra de menús al arrancar el Mac"},
    {"gen.remoteEnable", "Activar la conexión remota"},
    {"gen.remoteEnableSub", "Aceptar conexiones desde tu iPhone"},
    {"gen.portable", "Modo portátil"},
    {"gen.portableSub",
     "Mantiene el Mac activo con batería incluso con la tapa cerrada (requiere una contraseña de "
     "administrador cada vez que lo cambias)"},
    {"gen.portablePending", "Se requiere una contraseña. Vuelve a cambiar el modo portátil."},
    {"gen.portableFooter",
     "El modo portátil sigue funcionando con la tapa cerrada, tanto conectado a la corriente como con "
     "batería. Junto con la conexión remota, puedes controlar tu pantalla incluso cuando estás fuera."},
    {"gen.language", "Idioma"},
    {"pair.displayName", "Nombre visible de este Mac"},
    {"pair.displayNameSub", "Se muestra en la lista de tu iPhone"},
    {"pair.scanPrompt", "Escanea el código QR de abajo con la app Orvane en tu iPhone"},
    {"pair.sessionId", "ID de sesión"},
    {"pair.regenerate", "Regenerar la vinculación"},
    {"pair.regenerateSub", "Los iPhone ya vinculados tendrán que registrarse de nuevo"},
    {"pair.regenerateButton", "Regenerar"},
    {"pair.qrFailed", "No se ha podido generar el código QR"},
    {"pair.remoteOff", "La conexión remota está desactivada"},
    {"pair.remoteOffBody", "Activa la conexión remota para conectarte desde tu iPhone."},
    {"pair.remoteOffButton", "Activar"},
    {"pair.keyringProblem", "Llavero no disponible: esta vinculación solo dura hasta que Orvane se cierre."},
    {"pair.footer",
     "Tus credenciales se guardan cifradas. Si regeneras el código QR, los iPhone registrados anteriormente "
     "ya no podrán conectarse."},
    {"perm.screen", "Grabación de pantalla"},
    {"perm.screenSub", "Necesario para mostrar la pantalla del Mac en tu iPhone"},
    {"perm.accessibility", "Accesibilidad"},
    {"perm.accessibilitySub",
     "Necesario para aplicar en el Mac las acciones del ratón y del teclado de tu iPhone"},
    {"perm.footer",
     "Al pulsar «Permitir» se abre el cuadro de diálogo de permisos de macOS. Una vez concedido, se aplica "
     "automáticamente (puede tardar unos segundos)."},
    {"priv.title", "Privacidad"},
    {"priv.p2p",
     "El vídeo se transmite directamente entre tus dispositivos (punto a punto). Nuestro servidor solo ayuda "
     "a establecer la conexión y nunca ve tu pantalla."},
    {"priv.noStore",
     "El contenido de la pantalla nunca se graba ni se guarda, y tus pulsaciones de teclas y clics nunca se "
     "registran."},
    {"priv.perms",
     "Los únicos permisos que se usan son Grabación de pantalla y Accesibilidad, y solo para permitir la "
     "visualización y el control remotos."},
    {"diag.consent", "Compartir datos de diagnóstico"},
    {"diag.consentSub",
     "Envía diagnósticos anónimos de fallos (mediante MetricKit de Apple) para ayudar a mejorar la calidad. "
     "No se incluye información personal. Puedes cambiarlo en cualquier momento en Ajustes."},
    {"menu.portablePending", "Se requiere una contraseña. Vuelve a intentarlo."},
    {"menu.permNeeded", "Hay que configurar los permisos"},
    {"menu.pairing", "Vinculación…"},
    {"menu.settings", "Ajustes…"},
    {"menu.guide", "Guía de introducción"},
    {"menu.quit", "Salir"},
    {"menu.about", "Acerca de Orvane"},
    {"menu.checkUpdates", "Buscar actualizaciones…"},
    {"status.stopped", "Detenido"},
    {"status.connecting", "Conectando…"},
    {"status.waiting", "En espera (visor no conectado)"},
    {"status.connected", "Conectado (visor)"},
    {"status.reconnecting", "Reconectando…"},
    {"onb.welcomeTitle", "Te damos la bienvenida a Orvane"},
    {"onb.welcomeBody",
     "Ve y controla la pantalla de este Mac desde tu iPhone. Conéctate directamente cuando estés cerca, o "
     "por internet cuando estés fuera."},
    {"onb.continue", "Continuar"},
    {"onb.permTitle", "Se necesitan dos permisos"},
    {"onb.permBody",
     "Nos permiten mostrar la pantalla del Mac en tu iPhone y aplicar las acciones que hagas en tu iPhone. "
     "El contenido de la pantalla nunca se guarda."},
    {"onb.permScreenBody", "Muestra la pantalla del Mac en tu iPhone"},
    {"onb.permAxBody", "Aplica en el Mac las acciones que hagas en tu iPhone"},
    {"onb.waiting", "Esperando los permisos — continuará automáticamente cuando se concedan ambos"},
    {"onb.setupTitle", "Ajustes recomendados"},
    {"onb.setupBody",
     "Ajustes para empezar enseguida. Puedes cambiarlos más adelante en cualquier momento en Ajustes."},
    {"onb.launchBody", "Se mantiene activo automáticamente al arrancar el Mac"},
    {"onb.readyTitle", "Todo listo"},
    {"onb.readyBody",
     "Abre la app Orvane en tu iPhone y escanea el código QR que aparecerá a continuación para completar la "
     "vinculación."},
    {"onb.start", "Empezar"},
};

}  // namespace

// Because of constinit, the build fails unless Strings::es can be initialized from kEntries as a
// constant. The table is therefore complete before any dynamic initialization runs, and another
// file that reads it during its own static setup cannot see it half built. This definition is the
// only way code outside this file reaches the entries, since kEntries has internal linkage.
// kEntries also has static storage duration, so whatever StringTable keeps from it stays valid for
// the whole run.
constinit const StringTable Strings::es{kEntries};

}  // namespace kestrune
