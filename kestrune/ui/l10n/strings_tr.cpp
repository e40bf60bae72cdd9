// Turkish interface texts, key for key the English table.
#include "kestrune/ui/l10n/strings.h"

namespace kestrune {
namespace {

// Turkish suffixes after names are attached with the typographic apostrophe ’ (Mac’iniz,
// iPhone’unuzdan), and the dotted capital İ appears in several values. Both are multi-byte UTF-8
// characters that need the source compiled as UTF-8. Split values are adjacent literals joined at
// compile time, so the space before each break belongs to the text. perm.footer quotes the
// common.grant label “İzin Ver” by hand, so a change to the button text must be copied there.
constexpr StringEntry kEntries[] = {
    {"common.systemDefault", "Sistem Varsayılanı"},
    {"common.grant", "İzin Ver"},
    {"common.granted", "İzin Verildi"},
    {"win.settingsTitle", "Orvane Ayarları"},
    {"nav.settings", "Ayarlar"},
    {"tab.general", "Genel"},
    {"tab.pairing", "Eşleme"},
    {"tab.permissions", "İzinler"},
    {"sub.general", "Başlangıç, bağlantı, taşınabilir mod"},
    {"sub.pairing", "iPhone ile eşleme"},
    {"sub.permissions", "Ekran kaydı ve erişilebilirlik"},
    {"gen.launchLogin", "Girişte başlat"},
    {"gen.launchLoginSub", "Mac’iniz açıldığında otomatik olarak menü çubuğunda yer alır"},
    {"gen.remoteEnable", "Uzaktan bağlantıyı etkinleştir"},
    {"gen.remoteEnableSub", "iPhone’unuzdan gelen bağlantıları kabul eder"},
    {"gen.portable", "Taşınabilir mod"},
    {"gen.portableSub",
     "Kapak kapalıyken bile Mac’inizi pil gücüyle uyanık tutar (her açıp kapattığınızda yönetici parolası "
     "gerekir)"},
    {"gen.portablePending", "Parola gerekiyor. Lütfen taşınabilir modu yeniden açın veya kapatın."},
    {"gen.portableFooter",
     "Taşınabilir mod, ister adaptörle ister pille çalışırken kapak kapalıyken de çalışmaya devam eder. "
     "Uzaktan bağlantıyla birlikte, uzaktayken bile ekranınızı kontrol edebilirsiniz."},
    {"gen.language", "Dil"},
    {"pair.displayName", "Bu Mac’in görünen adı"},
    {"pair.displayNameSub", "iPhone’unuzdaki listede gösterilir"},
    {"pair.scanPrompt", "Aşağıdaki QR kodunu iPhone’unuzdaki Orvane uygulamasıyla tarayın"},
    {"pair.sessionId", "Oturum Kimliği"},
    {"pair.regenerate", "Eşlemeyi yeniden oluştur"},
    {"pair.regenerateSub", "Mevcut iPhone’ların yeniden kaydedilmesi gerekir"},
    {"pair.regenerateButton", "Yeniden Oluştur"},
    {"pair.qrFailed", "QR kodu oluşturulamadı"},
    {"pair.remoteOff", "Uzaktan bağlantı kapalı"},
    {"pair.remoteOffBody", "iPhone’unuzdan bağlanmak için uzaktan bağlantıyı açın."},
    {"pair.remoteOffButton", "Aç"},
    {"pair.keyringProblem",
     "Anahtar zinciri kullanılamıyor: bu eşleme yalnızca Orvane kapanana kadar geçerli."},
    {"pair.footer",
     "Kimlik bilgileriniz şifrelenmiş olarak saklanır. QR kodunu yeniden oluşturursanız daha önce kaydedilen "
     "iPhone’lar artık bağlanamaz."},
    {"perm.screen", "Ekran Kaydı"},
    {"perm.screenSub", "Mac’inizin ekranını iPhone’unuzda göstermek için gereklidir"},
    {"perm.accessibility", "Erişilebilirlik"},
    {"perm.accessibilitySub",
     "iPhone’unuzdan gelen fare ve klavye girdilerini Mac’inize uygulamak için gereklidir"},
    {"perm.footer",
     "“İzin Ver” düğmesine basıldığında macOS izin penceresi açılır. İzin verildiğinde otomatik olarak "
     "uygulanır (bu birkaç saniye sürebilir)."},
    {"priv.title", "Gizlilik"},
    {"priv.p2p",
     "Görüntü doğrudan cihazlarınız arasında aktarılır (eşler arası). Sunucumuz yalnızca bağlantının "
     "kurulmasına yardımcı olur ve ekranınızı asla görmez."},
    {"priv.noStore",
     "Ekran içeriği asla kaydedilmez veya saklanmaz; tuş vuruşlarınız ve tıklamalarınız asla günlüğe "
     "yazılmaz."},
    {"priv.perms",
     "Yalnızca Ekran Kaydı ve Erişilebilirlik izinleri kullanılır; bunlar da yalnızca uzaktan görüntüleme ve "
     "kontrol içindir."},
    {"diag.consent", "Tanılama verilerini paylaş"},
    {"diag.consentSub",
     "Kaliteyi artırmaya yardımcı olmak için anonim çökme tanılama verileri (Apple’ın MetricKit’i "
     "aracılığıyla) gönderilir. Kişisel bilgi içermez. Bunu istediğiniz zaman Ayarlar’dan "
     "değiştirebilirsiniz."},
    {"menu.portablePending", "Parola gerekiyor. Lütfen yeniden deneyin."},
    {"menu.permNeeded", "İzinlerin ayarlanması gerekiyor"},
    {"menu.pairing", "Eşleme…"},
    {"menu.settings", "Ayarlar…"},
    {"menu.guide", "Başlangıç Kılavuzu"},
    {"menu.quit", "Çık"},
    {"menu.about", "Orvane Hakkında"},
    {"menu.checkUpdates", "Güncellemeleri Denetle…"},
    {"status.stopped", "Durduruldu"},
    {"status.connecting", "Bağlanıyor…"},
    {"status.waiting", "Bekleniyor (izleyici bağlı değil)"},
    {"status.connected", "Bağlı (izleyici)"},
    {"status.reconnecting", "Yeniden bağlanıyor…"},
    {"onb.welcomeTitle", "Orvane uygulamasına hoş geldiniz"},
    {"onb.welcomeBody",
     "Bu Mac’in ekranını iPhone’unuzdan görüntüleyin ve kontrol edin. Yakındayken doğrudan, uzaktayken "
     "internet üzerinden bağlanın."},
    {"onb.continue", "Devam"},
    {"onb.permTitle", "İki izin gerekiyor"},
    {"onb.permBody",
     "Bu izinler, Mac’inizin ekranını iPhone’unuzda göstermemizi ve iPhone’unuzdan gelen girdileri "
     "uygulamamızı sağlar. Ekran içeriği asla kaydedilmez."},
    {"onb.permScreenBody", "Mac’inizin ekranını iPhone’unuzda gösterir"},
    {"onb.permAxBody", "iPhone’unuzdan gelen girdileri Mac’inize uygular"},
    {"onb.waiting", "İzin bekleniyor — ikisi de verildiğinde otomatik olarak devam eder"},
    {"onb.setupTitle", "Önerilen ayarlar"},
    {"onb.setupBody",
     "Hemen başlayabilmeniz için önerilen ayarlar. Bunları daha sonra istediğiniz zaman Ayarlar’dan "
     "değiştirebilirsiniz."},
    {"onb.launchBody", "Mac’iniz açıldığında otomatik olarak arka planda çalışır"},
    {"onb.readyTitle", "Her şey hazır"},
    {"onb.readyBody",
     "iPhone’unuzda Orvane uygulamasını açın ve eşlemeyi tamamlamak için sonraki adımda gösterilen QR kodunu "
     "tarayın."},
    {"onb.start", "Başla"},
};

}  // namespace

// constinit forces compile-time initialisation of this member declared in strings.h, so the table
// is ready before any dynamic initialiser runs, in this file or any other. The onboarding setup
// page reuses gen.launchLogin, gen.remoteEnable and gen.remoteEnableSub, and its permissions page
// reuses perm.screen and perm.accessibility, as titles and body texts of narrow rows beside a
// switch or button. Long values there wrap onto more lines.
constinit const StringTable Strings::tr{kEntries};

}  // namespace kestrune
