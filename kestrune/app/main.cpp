// The orvane executable: the desktop host (tray and windows when there is a display, the
// terminal host with --headless or without one), or one of the command-line actions.
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSettings>
#include <QtGlobal>
#include <cstdio>
#include <memory>

#include "kestrune/app/app_state.h"
#include "kestrune/app/descriptor_limit.h"
#include "kestrune/app/environment/real_app_services.h"
#include "kestrune/app/launch_options.h"
#include "kestrune/app/terminal_front_end.h"
#include "kestrune/app/termination_signals.h"
#include "kestrune/pairing/pairing_manager.h"
#include "kestrune/system/diagnostics.h"
#include "kestrune/system/updater.h"
#include "kestrune/ui/tray_front_end.h"
#include "kestrune/ui/l10n/localization_bootstrap.h"
#include "tolvek/log/file_log.h"
#include "tolvek/log/tvk_log.h"

using namespace kestrune;

namespace {

std::optional<std::string> environmentValue(const char* name) {
  if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
  return qEnvironmentVariable(name).toStdString();
}

int printPairing(const std::string& relayBaseURL) {
  PairingManager pairing(relayBaseURL);
  if (!pairing.isSecretStored()) {
    // A secret that lives only in this process would never match the host's next start.
    std::fprintf(stderr,
                 "orvane: the pairing secret cannot be kept (no usable keyring); run orvane --headless and "
                 "pair with the running host instead\n");
    return 1;
  }
  const tolvek::Result<std::string> text = pairing.payload().qrString();
  if (!text) {
    std::fprintf(stderr, "orvane: no pairing text: %s\n", text.error().c_str());
    return 1;
  }
  std::printf("%s\n", text->c_str());
  return 0;
}

// `withWindows`: the tray interface runs beside the terminal output (app is a QApplication).
int runHost(QCoreApplication& app, const std::string& relayBaseURL, bool withWindows) {
  const DescriptorLimit descriptors = raiseDescriptorLimit();
  qCInfo(tolvek::TVKLog::logger("app"), "open descriptor limit %ld (hard %ld)", descriptors.soft,
         descriptors.hard);
  TerminationSignals termination;
  LocalizationBootstrap::run();
  Diagnostics::shared().installCrashHandlers(ORVANE_VERSION);
  Diagnostics::shared().deliverPendingReports();
  Updater::shared();

  QSettings settings;
  TerminalFrontEnd frontEnd(stdout, ::isatty(STDOUT_FILENO) == 1, !withWindows);
  RealHostEnvironmentOptions hostOptions;
  hostOptions.onLanListening = [&frontEnd](uint16_t port) { frontEnd.announceLanPort(port); };
  auto state = std::make_unique<AppState>(makeRealAppServices(settings, relayBaseURL, hostOptions));
  frontEnd.attach(*state);
  // Created before the event loop so the launch-time windows are the real ones.
  std::unique_ptr<TrayFrontEnd> trayFrontEnd;
  if (withWindows) trayFrontEnd = std::make_unique<TrayFrontEnd>(*state);

  QObject::connect(&termination, &TerminationSignals::received, &app,
                   [](int number) { std::fprintf(stderr, "orvane: signal %d, stopping\n", number); });
  const int rc = termination.receivedAny() ? 0 : app.exec();
  // Already done on aboutToQuit, unless a signal came before the event loop ran.
  state->prepareForTermination();
  trayFrontEnd.reset();
  // Ends the session: the peer is torn down and the virtual display removed.
  state.reset();
  tolvek::FileLog::shared().waitUntilWritten();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const LaunchOptions options = LaunchOptions::parse(arguments);
  switch (options.mode) {
    case LaunchOptions::Mode::help:
      std::fputs(LaunchOptions::usage().c_str(), stdout);
      return 0;
    case LaunchOptions::Mode::version:
      std::printf("orvane %s\n", ORVANE_VERSION);
      return 0;
    case LaunchOptions::Mode::invalid:
      std::fprintf(stderr, "orvane: %s\n\n%s", options.error.c_str(), LaunchOptions::usage().c_str());
      return 2;
    default:
      break;
  }

  // Windows need a display; without one (or with --headless) the host runs in the terminal.
  const bool withWindows = options.mode == LaunchOptions::Mode::run &&
                           (qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"));
  std::unique_ptr<QCoreApplication> application;
  if (withWindows) {
    application = std::make_unique<QApplication>(argc, argv);
  } else {
    application = std::make_unique<QCoreApplication>(argc, argv);
  }
  QCoreApplication& app = *application;
  QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
  QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
  QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));

  std::string rejected;
  const std::string relayBaseURL =
      LaunchOptions::relayBaseURL(environmentValue(LaunchOptions::relayVariable), &rejected);
  if (!rejected.empty()) qCWarning(tolvek::TVKLog::logger("app"), "%s", rejected.c_str());

  if (options.mode == LaunchOptions::Mode::printPairing) return printPairing(relayBaseURL);
  return runHost(app, relayBaseURL, withWindows);
}
