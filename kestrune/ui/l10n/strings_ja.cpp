// Japanese interface texts, key for key the English table.
#include "kestrune/ui/l10n/strings.h"

namespace kestrune {
namespace {

// The Japanese texts are paired with the same dotted keys, and the array length comes from the
// initializers. Long texts are split across adjacent literals that join with nothing in between,
// which suits Japanese because the split can fall mid-phrase. For example, "リモート" and "接続と組み合わせれば"
// join into one word. A space only appears where a literal carries one, as in "「許可」を押すと macOS "
// before "のアクセス許可ダイアログ".
constexpr StringEntry kEntries[] = {
    {"common.systemDefault", "システムのデフォルト"},
    {"common.grant", "許可"},
    {"common.granted", "許可済み"},
    {"win.settingsTitle", "Orvane 設定"},
    {"nav.settings", "設定"},
    {"tab.general", "一般"},
    {"tab.pairing", "ペアリング"},
    {"tab.permissions", "アクセス権"},
    {"sub.general", "起動、接続、ポータブルモード"},
    {"sub.pairing", "iPhone とのペアリング"},
    {"sub.permissions", "画面収録とアクセシビリティ"},
    {"gen.launchLogin", "ログイン時に起動"},
    {"gen.launchLoginSub", "Mac の起動時に自動でメニューバーに常駐します"},
    {"gen.remoteEnable", "リモート接続を有効にする"},
    {"gen.remoteEnableSub", "iPhone からの接続を受け付けます"},
    {"gen.portable", "ポータブルモード"},
    {"gen.portableSub",
     "バッテリー駆動中に蓋を閉じても Mac をスリープさせません（切り替えるたびに管理者パスワードが必要です）"},
    {"gen.portablePending", "パスワードが必要です。もう一度ポータブルモードを切り替えてください。"},
    {"gen.portableFooter",
     "ポータブルモードは、電源アダプタ接続時でもバッテリー駆動時でも、蓋を閉じたまま動作し続けます。リモート"
     "接続と組み合わせれば、外出先からでも画面を操作できます。"},
    {"gen.language", "言語"},
    {"pair.displayName", "この Mac の表示名"},
    {"pair.displayNameSub", "iPhone の一覧に表示されます"},
    {"pair.scanPrompt", "iPhone の Orvane アプリで下の QR コードを読み取ってください"},
    {"pair.sessionId", "セッション ID"},
    {"pair.regenerate", "ペアリングを再生成"},
    {"pair.regenerateSub", "登録済みの iPhone は再登録が必要になります"},
    {"pair.regenerateButton", "再生成"},
    {"pair.qrFailed", "QR コードを生成できませんでした"},
    {"pair.remoteOff", "リモート接続がオフです"},
    {"pair.remoteOffBody", "iPhone から接続するには、リモート接続をオンにしてください。"},
    {"pair.remoteOffButton", "オンにする"},
    {"pair.keyringProblem",
     "キーリングを利用できません。このペアリングは Orvane を終了するまでのみ有効です。"},
    {"pair.footer",
     "認証情報は暗号化して保存されます。QR コードを再生成すると、以前に登録した iPhone "
     "からは接続できなくなります。"},
    {"perm.screen", "画面収録"},
    {"perm.screenSub", "Mac の画面を iPhone に表示するために必要です"},
    {"perm.accessibility", "アクセシビリティ"},
    {"perm.accessibilitySub", "iPhone からのマウスとキーボードの入力を Mac に反映するために必要です"},
    {"perm.footer",
     "「許可」を押すと macOS "
     "のアクセス許可ダイアログが開きます。許可されると自動的に反映されます（数秒かかる場合があります）。"},
    {"priv.title", "プライバシー"},
    {"priv.p2p",
     "映像はデバイス間で直接（ピアツーピアで）送信されます。私たちのサーバーは接続の確立を手伝うだけで、画面"
     "を見ることはありません。"},
    {"priv.noStore",
     "画面の内容が録画・保存されることはなく、キー入力やクリックが記録されることもありません。"},
    {"priv.perms",
     "使用するアクセス権は画面収録とアクセシビリティのみで、リモートでの表示と操作のためだけに使います。"},
    {"diag.consent", "診断データを共有"},
    {"diag.consentSub",
     "品質向上のため、匿名のクラッシュ診断情報を（Apple の MetricKit "
     "経由で）送信します。個人情報は含まれません。この設定はいつでも「設定」で変更できます。"},
    {"menu.portablePending", "パスワードが必要です。もう一度切り替えてください。"},
    {"menu.permNeeded", "アクセス権の設定が必要です"},
    {"menu.pairing", "ペアリング…"},
    {"menu.settings", "設定…"},
    {"menu.guide", "はじめにお読みください"},
    {"menu.quit", "終了"},
    {"menu.about", "Orvane について"},
    {"menu.checkUpdates", "アップデートを確認…"},
    {"status.stopped", "停止中"},
    {"status.connecting", "接続中…"},
    {"status.waiting", "待機中（ビューア未接続）"},
    {"status.connected", "接続済み（ビューア）"},
    {"status.reconnecting", "再接続中…"},
    {"onb.welcomeTitle", "Orvane へようこそ"},
    {"onb.welcomeBody",
     "iPhone からこの Mac "
     "の画面を表示・操作できます。近くにいるときは直接、外出先からはインターネット経由で接続します。"},
    {"onb.continue", "続ける"},
    {"onb.permTitle", "2 つのアクセス権が必要です"},
    {"onb.permBody",
     "Mac の画面を iPhone に表示し、iPhone "
     "からの入力を反映するために使います。画面の内容が保存されることはありません。"},
    {"onb.permScreenBody", "Mac の画面を iPhone に表示します"},
    {"onb.permAxBody", "iPhone からの入力を Mac に反映します"},
    {"onb.waiting", "許可を待っています — 両方が許可されると自動的に次へ進みます"},
    {"onb.setupTitle", "おすすめの設定"},
    {"onb.setupBody", "すぐに使い始めるための設定です。あとからいつでも「設定」で変更できます。"},
    {"onb.launchBody", "Mac の起動時に自動で常駐します"},
    {"onb.readyTitle", "準備が完了しました"},
    {"onb.readyBody",
     "iPhone で Orvane アプリを開き、次に表示される QR コードを読み取ってペアリングを完了してください。"},
    {"onb.start", "はじめる"},
};

}  // namespace

// Through constinit, Strings::ja is constant-initialized from kEntries, or compilation fails. It
// is therefore complete before any dynamic initializer runs in any file. It is the only way
// outside code reaches this file's internal kEntries.
constinit const StringTable Strings::ja{kEntries};

}  // namespace kestrune
