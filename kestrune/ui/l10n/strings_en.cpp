// English interface texts: the reference key set and the fallback for every other table.
#include "kestrune/ui/l10n/strings.h"

namespace kestrune {
namespace {

// Reference texts. L10n::string falls back to this table whenever the current language lacks a
// key, so a key added here without translations shows English, not its raw key, in every other
// language. Each text is a UTF-8 literal converted by QString::fromUtf8, and the “…” quotes and
// the — dash rely on that. Adjacent literals in an entry join with no separator, so the space
// between fragments sits at the end of the first one. Keys match exactly and case-sensitively, and
// order does not matter, because toTable loads them into a hash where a repeated key keeps only
// its last text.
constexpr StringEntry kEntries[] = {
    {"common.systemDefault", "System Default"},
    {"common.grant", "Allow"},
    {"common.granted", "Allowed"},
    {"win.settingsTitle", "Orvane Settings"},
    {"nav.settings", "Settings"},
    {"tab.general", "General"},
    {"tab.pairing", "Pairing"},
    {"tab.permissions", "Permissions"},
    {"sub.general", "Startup, connection, portable mode"},
    {"sub.pairing", "Pairing with iPhone"},
    {"sub.permissions", "Screen recording and accessibility"},
    {"gen.launchLogin", "Launch at login"},
    {"gen.launchLoginSub", "Automatically stays in the menu bar when your Mac starts up"},
    {"gen.remoteEnable", "Enable remote connection"},
    {"gen.remoteEnableSub", "Accept connections from your iPhone"},
    {"gen.portable", "Portable mode"},
    {"gen.portableSub",
     "Keeps your Mac awake on battery even with the lid closed (requires an administrator password each time "
     "you toggle it)"},
    {"gen.portablePending", "A password is required. Please toggle portable mode again."},
    {"gen.portableFooter",
     "Portable mode keeps running with the lid closed on either AC or battery power. Combined with remote "
     "connection, you can control your screen even when you're away."},
    {"gen.language", "Language"},
    {"pair.displayName", "This Mac's display name"},
    {"pair.displayNameSub", "Shown in the list on your iPhone"},
    {"pair.scanPrompt", "Scan the QR code below with the Orvane app on your iPhone"},
    {"pair.sessionId", "Session ID"},
    {"pair.regenerate", "Regenerate pairing"},
    {"pair.regenerateSub", "Existing iPhones will need to be registered again"},
    {"pair.regenerateButton", "Regenerate"},
    {"pair.qrFailed", "QR generation failed"},
    {"pair.remoteOff", "Remote connection is off"},
    {"pair.remoteOffBody", "Turn on remote connection to connect from your iPhone."},
    {"pair.remoteOffButton", "Turn On"},
    {"pair.keyringProblem", "Keyring unavailable: this pairing lasts only until Orvane quits."},
    {"pair.footer",
     "Your credentials are stored encrypted. If you regenerate the QR code, previously registered iPhones "
     "will no longer be able to connect."},
    {"perm.screen", "Screen Recording"},
    {"perm.screenSub", "Required to show your Mac's screen on your iPhone"},
    {"perm.accessibility", "Accessibility"},
    {"perm.accessibilitySub", "Required to apply mouse and keyboard input from your iPhone to your Mac"},
    {"perm.footer",
     "Pressing “Allow” opens the macOS permission dialog. Once granted, it is applied automatically (this "
     "may take a few seconds)."},
    {"priv.title", "Privacy"},
    {"priv.p2p",
     "Video streams directly between your devices (peer-to-peer). Our server only helps establish the "
     "connection and never sees your screen."},
    {"priv.noStore",
     "Screen contents are never recorded or saved, and your keystrokes and clicks are never logged."},
    {"priv.perms",
     "The only permissions used are Screen Recording and Accessibility, and only to enable remote viewing "
     "and control."},
    {"diag.consent", "Share diagnostic data"},
    {"diag.consentSub",
     "Send anonymous crash diagnostics (via Apple's MetricKit) to help improve quality. No personal "
     "information is included. You can change this anytime in Settings."},
    {"menu.portablePending", "A password is required. Please toggle again."},
    {"menu.permNeeded", "Permissions need to be set"},
    {"menu.pairing", "Pairing…"},
    {"menu.settings", "Settings…"},
    {"menu.guide", "Getting Started Guide"},
    {"menu.quit", "Quit"},
    {"menu.about", "About Orvane"},
    {"menu.checkUpdates", "Check for Updates…"},
    {"status.stopped", "Stopped"},
    {"status.connecting", "Connecting…"},
    {"status.waiting", "Waiting (viewer not connected)"},
    {"status.connected", "Connected (viewer)"},
    {"status.reconnecting", "Reconnecting…"},
    {"onb.welcomeTitle", "Welcome to Orvane"},
    {"onb.welcomeBody",
     "View and control this Mac's screen from your iPhone. Connect directly when nearby, or over the "
     "internet when you're away."},
    {"onb.continue", "Continue"},
    {"onb.permTitle", "Two permissions are needed"},
    {"onb.permBody",
     "They let us show your Mac's screen on your iPhone and apply input from your iPhone. Screen contents "
     "are never saved."},
    {"onb.permScreenBody", "Shows your Mac's screen on your iPhone"},
    {"onb.permAxBody", "Applies input from your iPhone to your Mac"},
    {"onb.waiting", "Waiting for permission — continues automatically once both are granted"},
    {"onb.setupTitle", "Recommended settings"},
    {"onb.setupBody",
     "Settings to get you started right away. You can change them anytime later in Settings."},
    {"onb.launchBody", "Stays resident automatically when your Mac starts"},
    {"onb.readyTitle", "You're all set"},
    {"onb.readyBody",
     "Open the Orvane app on your iPhone and scan the QR code shown next to finish pairing."},
    {"onb.start", "Get Started"},
};

}  // namespace

// Constant-initialised, so the span can be used from LocalizationTables::shared however the
// translation units are initialised. Its length comes from kEntries. Because kEntries is internal
// to this file, Strings::en and Strings::of are the only routes to it.
constinit const StringTable Strings::en{kEntries};

}  // namespace kestrune
