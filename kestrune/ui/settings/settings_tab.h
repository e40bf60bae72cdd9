#pragma once
// The settings window's tabs in sidebar order, with their raw names (also the values accepted by
// "KTN_OPEN_SETTINGS"), text keys, sidebar symbol and icon gradient.
#include <QColor>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

#include "kestrune/ui/theme/symbols.h"

namespace kestrune {

enum class SettingsTab { general, pairing, permissions };

class SettingsTabs {
 public:
  SettingsTabs() = delete;

  static const std::array<SettingsTab, 3>& allCases();
  // "general", "pairing", "permissions".
  static QString rawValue(SettingsTab tab);
  // Exact raw names only; anything else names no tab.
  static std::optional<SettingsTab> fromRawValue(QStringView raw);

  static const char* titleKey(SettingsTab tab);
  static const char* subtitleKey(SettingsTab tab);
  static Symbol symbol(SettingsTab tab);
  static QColor gradientTop(SettingsTab tab);
  static QColor gradientBottom(SettingsTab tab);
};

}  // namespace kestrune
