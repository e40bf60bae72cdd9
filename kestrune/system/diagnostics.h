#pragma once
// Crash diagnostics: reports are written locally by CrashReportWriter when the host dies of a
// fatal signal, and handed over once, at the next start. They leave the machine only with the
// user's consent ("ktn.diagnosticsEnabled", absent = granted) and a configured endpoint
// ("ktn.diagnosticsEndpoint", an http or https address; none by default), each as one JSON POST.
// Main thread; uploads are fire-and-forget.
#include <QByteArray>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QNetworkAccessManager;
class QNetworkRequest;
class QSettings;

namespace kestrune {

class Diagnostics {
 public:
  static constexpr const char* kConsentKey = "ktn.diagnosticsEnabled";
  static constexpr const char* kEndpointKey = "ktn.diagnosticsEndpoint";
  static constexpr int kTimeoutMs = 60'000;

  // Sends one built request; the default posts it with a QNetworkAccessManager and ignores the
  // answer.
  using Poster = std::function<void(const QNetworkRequest& request, const QByteArray& body)>;

  // The application's instance: its settings, defaultCrashDirectory(), the network poster.
  static Diagnostics& shared();
  // $XDG_STATE_HOME/Kestrune/crashes (default ~/.local/state/Kestrune/crashes).
  static std::string defaultCrashDirectory();

  // `settings` must outlive this object; an empty `poster` means the network one.
  Diagnostics(QSettings& settings, std::string crashDirectory, Poster poster = {});
  ~Diagnostics();
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  bool isEnabled() const;
  std::optional<QUrl> endpoint() const;
  const std::string& crashDirectory() const { return crashDirectory_; }

  // Fatal-signal handlers writing into crashDirectory().
  bool installCrashHandlers(const std::string& version);

  // One delivery of payloads (JSON documents): dropped without consent or endpoint, else each
  // posted in order.
  void didReceive(const std::vector<QByteArray>& payloads);
  // Delivers the reports of earlier runs once and moves them to "delivered/" beside them (they
  // stay on disk). Returns how many were delivered.
  size_t deliverPendingReports();

 private:
  void post(const QNetworkRequest& request, const QByteArray& body);

  QSettings& settings_;
  std::string crashDirectory_;
  Poster poster_;
  std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace kestrune
