#pragma once
// The windows the application state opens on its own (at launch, from the environment
// switches). The interface fills these in; without one (headless) they do nothing.
#include <QString>
#include <optional>

namespace kestrune {

class SettingsWindowOpener {
 public:
  virtual ~SettingsWindowOpener() = default;
  // Brings the settings window to the front. `tab` is a tab's raw name ("general", "pairing",
  // "permissions"); none, or a name that names no tab, keeps the tab shown last.
  virtual void show(std::optional<QString> tab) = 0;
};

class OnboardingOpener {
 public:
  virtual ~OnboardingOpener() = default;
  // Creates the onboarding window once, then brings it to the front.
  virtual void show() = 0;
};

}  // namespace kestrune
