#pragma once
// The onboarding window's content: welcome, the two permissions, recommended settings and the
// ready page with the diagnostics consent. The permissions page has no button: a 1-second timer
// moves on once both permissions are granted. "KTN_ONBOARDING_PAGE" fixes the starting page and
// switches that off, so a page can be inspected.
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "kestrune/ui/common/ui_context.h"

class QVBoxLayout;

namespace kestrune {

class OnboardingView : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kPageVariable = "KTN_ONBOARDING_PAGE";
  static constexpr int kTickMs = 1000;
  enum Page { welcome = 0, permissions = 1, setup = 2, ready = 3 };

  // Object names of the parts a caller may look up.
  static constexpr const char* kPrimaryButton = "primaryButton";
  static constexpr const char* kDiagnostics = "diagnosticsSwitch";
  static constexpr const char* kLaunchAtLogin = "launchAtLoginSwitch";
  static constexpr const char* kRemote = "remoteSwitch";
  static constexpr const char* kScreen = "screenRecordingStatus";
  static constexpr const char* kAccessibility = "accessibilityStatus";

  // `pageVariable` is the value of "KTN_ONBOARDING_PAGE", when set.
  OnboardingView(UiContext context, std::optional<QString> pageVariable, std::function<void()> onFinish,
                 QWidget* parent = nullptr);

  // A decimal integer with an optional sign; anything else gives the welcome page.
  static int initialPage(const std::optional<QString>& pageVariable);

  int page() const { return page_; }
  // The page whose content is shown: any value but 0, 1 or 2 shows the ready page.
  Page shownPage() const;
  bool diagnosticsEnabled() const { return diagnosticsEnabled_; }
  bool bothGranted() const;
  bool autoAdvance() const { return !pinned_; }

  // One step of the automatic advance (the timer's tick): permissions page to recommended
  // settings once both permissions are granted.
  void tick();

  // Builds the current page now.
  void render();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void setPage(int page);
  void scheduleRender();
  QWidget* buildPage(Page page);

  UiContext context_;
  std::function<void()> onFinish_;
  bool pinned_;
  int page_;
  bool diagnosticsEnabled_;
  QTimer timer_;
  QVBoxLayout* layout_;
  QWidget* content_ = nullptr;
  bool renderScheduled_ = false;
};

}  // namespace kestrune
