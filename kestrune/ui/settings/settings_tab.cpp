/*
 * Maps each settings tab to its fixed data through one static table indexed by the enum's value:
 * raw name, text keys, symbol and gradient colours.
 */
#include "kestrune/ui/settings/settings_tab.h"

namespace kestrune {
namespace {

struct TabInfo {
  const char* raw;
  const char* title;
  const char* subtitle;
  Symbol symbol;
  QRgb top;
  QRgb bottom;
};

const TabInfo& info(SettingsTab tab) {
  // Rows must stay in the enum's declaration order, because info() indexes by the enum's integer
  // value. For example, pairing is 1 and reads the second row.
  static const std::array<TabInfo, 3> table{{
      {"general", "tab.general", "sub.general", Symbol::gear, qRgb(142, 142, 147), qRgb(110, 110, 115)},
      {"pairing", "tab.pairing", "sub.pairing", Symbol::qrCode, qRgb(74, 163, 255), qRgb(10, 132, 255)},
      {"permissions", "tab.permissions", "sub.permissions", Symbol::lockShieldFill, qRgb(255, 179, 64),
       qRgb(255, 149, 0)},
  }};
  return table[static_cast<size_t>(tab)];
}

}  // namespace

const std::array<SettingsTab, 3>& SettingsTabs::allCases() {
  static const std::array<SettingsTab, 3> tabs{SettingsTab::general, SettingsTab::pairing,
                                               SettingsTab::permissions};
  return tabs;
}

QString SettingsTabs::rawValue(SettingsTab tab) { return QString::fromLatin1(info(tab).raw); }

// Compares against every raw name in turn and is case-sensitive. "pairing" gives
// SettingsTab::pairing; "Pairing" or an empty view gives nullopt.
std::optional<SettingsTab> SettingsTabs::fromRawValue(QStringView raw) {
  for (SettingsTab tab : allCases()) {
    if (raw == QLatin1String(info(tab).raw)) return tab;
  }
  return std::nullopt;
}

const char* SettingsTabs::titleKey(SettingsTab tab) { return info(tab).title; }

const char* SettingsTabs::subtitleKey(SettingsTab tab) { return info(tab).subtitle; }

Symbol SettingsTabs::symbol(SettingsTab tab) { return info(tab).symbol; }

// QColor::fromRgb on a QRgb from qRgb yields a fully opaque colour.
QColor SettingsTabs::gradientTop(SettingsTab tab) { return QColor::fromRgb(info(tab).top); }

QColor SettingsTabs::gradientBottom(SettingsTab tab) { return QColor::fromRgb(info(tab).bottom); }

}  // namespace kestrune
