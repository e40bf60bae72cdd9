// Korean interface texts, key for key the English table.
#include "kestrune/ui/l10n/strings.h"

namespace kestrune {
namespace {

// Each Korean entry maps a dotted key to its text, and the array length is deduced from the list.
// Wrapped texts join adjacent literals with no separator, so word spacing depends on trailing
// spaces. For example, "원격 " followed by "연결과" reads "원격 연결과", but without that space the two
// words would fuse.
constexpr StringEntry kEntries[] = {
    {"common.systemDefault", "시스템 기본값"},
    {"common.grant", "허용"},
    {"common.granted", "허용됨"},
    {"win.settingsTitle", "Orvane 설정"},
    {"nav.settings", "설정"},
    {"tab.general", "일반"},
    {"tab.pairing", "페어링"},
    {"tab.permissions", "권한"},
    {"sub.general", "시작, 연결, 휴대 모드"},
    {"sub.pairing", "iPhone과 페어링"},
    {"sub.permissions", "화면 기록 및 손쉬운 사용"},
    {"gen.launchLogin", "로그인 시 실행"},
    {"gen.launchLoginSub", "Mac을 시작하면 자동으로 메뉴 막대에 상주합니다"},
    {"gen.remoteEnable", "원격 연결 활성화"},
    {"gen.remoteEnableSub", "iPhone에서 오는 연결을 허용합니다"},
    {"gen.portable", "휴대 모드"},
    {"gen.portableSub",
     "배터리 사용 중 덮개를 닫아도 Mac이 잠자기 상태로 전환되지 않게 합니다(전환할 때마다 관리자 암호가 "
     "필요합니다)"},
    {"gen.portablePending", "암호가 필요합니다. 휴대 모드를 다시 전환해 주세요."},
    {"gen.portableFooter",
     "휴대 모드는 전원 어댑터를 연결했을 때나 배터리를 사용할 때나 덮개를 닫은 상태로 계속 작동합니다. 원격 "
     "연결과 함께 사용하면 외출 중에도 화면을 제어할 수 있습니다."},
    {"gen.language", "언어"},
    {"pair.displayName", "이 Mac의 표시 이름"},
    {"pair.displayNameSub", "iPhone의 목록에 표시됩니다"},
    {"pair.scanPrompt", "iPhone의 Orvane 앱으로 아래 QR 코드를 스캔하세요"},
    {"pair.sessionId", "세션 ID"},
    {"pair.regenerate", "페어링 재생성"},
    {"pair.regenerateSub", "기존 iPhone은 다시 등록해야 합니다"},
    {"pair.regenerateButton", "재생성"},
    {"pair.qrFailed", "QR 코드를 생성하지 못했습니다"},
    {"pair.remoteOff", "원격 연결이 꺼져 있습니다"},
    {"pair.remoteOffBody", "iPhone에서 연결하려면 원격 연결을 켜세요."},
    {"pair.remoteOffButton", "켜기"},
    {"pair.keyringProblem", "키링을 사용할 수 없습니다. 이 페어링은 Orvane을 종료할 때까지만 유지됩니다."},
    {"pair.footer",
     "인증 정보는 암호화되어 저장됩니다. QR 코드를 재생성하면 이전에 등록한 iPhone에서는 더 이상 연결할 수 "
     "없습니다."},
    {"perm.screen", "화면 기록"},
    {"perm.screenSub", "Mac의 화면을 iPhone에 표시하는 데 필요합니다"},
    {"perm.accessibility", "손쉬운 사용"},
    {"perm.accessibilitySub", "iPhone의 마우스 및 키보드 입력을 Mac에 적용하는 데 필요합니다"},
    {"perm.footer",
     "‘허용’을 누르면 macOS 권한 대화상자가 열립니다. 권한이 부여되면 자동으로 적용됩니다(몇 초 정도 걸릴 수 "
     "있습니다)."},
    {"priv.title", "개인정보 보호"},
    {"priv.p2p",
     "영상은 기기 간에 직접(P2P) 전송됩니다. 당사 서버는 연결 설정만 도울 뿐 화면을 보지 않습니다."},
    {"priv.noStore", "화면 내용은 녹화되거나 저장되지 않으며, 키 입력과 클릭도 기록되지 않습니다."},
    {"priv.perms", "사용하는 권한은 화면 기록과 손쉬운 사용뿐이며, 원격 보기와 제어에만 사용됩니다."},
    {"diag.consent", "진단 데이터 공유"},
    {"diag.consentSub",
     "품질 향상을 위해 익명의 충돌 진단 정보를 (Apple의 MetricKit을 통해) 전송합니다. 개인 정보는 포함되지 "
     "않습니다. 설정에서 언제든지 변경할 수 있습니다."},
    {"menu.portablePending", "암호가 필요합니다. 다시 전환해 주세요."},
    {"menu.permNeeded", "권한 설정이 필요합니다"},
    {"menu.pairing", "페어링…"},
    {"menu.settings", "설정…"},
    {"menu.guide", "시작 가이드"},
    {"menu.quit", "종료"},
    {"menu.about", "Orvane에 관하여"},
    {"menu.checkUpdates", "업데이트 확인…"},
    {"status.stopped", "중지됨"},
    {"status.connecting", "연결 중…"},
    {"status.waiting", "대기 중(뷰어 연결 안 됨)"},
    {"status.connected", "연결됨(뷰어)"},
    {"status.reconnecting", "다시 연결 중…"},
    {"onb.welcomeTitle", "Orvane에 오신 것을 환영합니다"},
    {"onb.welcomeBody",
     "iPhone에서 이 Mac의 화면을 보고 제어하세요. 가까이 있을 때는 직접, 외출 중에는 인터넷을 통해 "
     "연결합니다."},
    {"onb.continue", "계속"},
    {"onb.permTitle", "두 가지 권한이 필요합니다"},
    {"onb.permBody",
     "Mac의 화면을 iPhone에 표시하고 iPhone의 입력을 적용하는 데 사용됩니다. 화면 내용은 저장되지 않습니다."},
    {"onb.permScreenBody", "Mac의 화면을 iPhone에 표시합니다"},
    {"onb.permAxBody", "iPhone의 입력을 Mac에 적용합니다"},
    {"onb.waiting", "권한을 기다리는 중 — 두 권한이 모두 허용되면 자동으로 계속됩니다"},
    {"onb.setupTitle", "권장 설정"},
    {"onb.setupBody", "바로 시작할 수 있는 설정입니다. 나중에 설정에서 언제든지 변경할 수 있습니다."},
    {"onb.launchBody", "Mac을 시작하면 자동으로 상주합니다"},
    {"onb.readyTitle", "모든 준비가 끝났습니다"},
    {"onb.readyBody", "iPhone에서 Orvane 앱을 열고 다음에 표시되는 QR 코드를 스캔하여 페어링을 완료하세요."},
    {"onb.start", "시작하기"},
};

}  // namespace

// Because of constinit, Strings::ko is built from kEntries at compile time, or the build fails. It
// is therefore ready before any dynamic initialization in other files can read it. This is the
// only outside path to the file-local array.
constinit const StringTable Strings::ko{kEntries};

}  // namespace kestrune
