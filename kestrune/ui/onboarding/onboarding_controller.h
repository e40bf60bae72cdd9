#pragma once
// Opens the onboarding window (created once, hidden when closed) and finishes it: the
// completion is stored, the window dropped, and the settings window opened on Pairing.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "kestrune/app/window_openers.h"
#include "kestrune/ui/common/ui_context.h"
#include "kestrune/ui/onboarding/onboarding_view.h"

namespace kestrune {

class OnboardingController : public OnboardingOpener {
 public:
  static constexpr int kWidth = 360;
  static constexpr int kHeight = 500;

  using Environment = std::function<std::optional<QString>(const char* name)>;

  // `environment` reads "KTN_ONBOARDING_PAGE" when a window is built; the process environment
  // when empty.
  explicit OnboardingController(UiContext context, Environment environment = {});
  ~OnboardingController() override;

  void show() override;

  QWidget* window() const { return window_; }
  OnboardingView* view() const { return view_; }

 private:
  void finish();

  UiContext context_;
  Environment environment_;
  QPointer<QWidget> window_;
  QPointer<OnboardingView> view_;
};

}  // namespace kestrune
