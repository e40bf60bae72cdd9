#pragma once
// The settings window's left column: the "Settings" heading, one row per tab (scrollable when
// the window is short), and the application icon with name and version at the bottom.
#include <QWidget>

#include "kestrune/ui/l10n/app_language.h"

namespace kestrune {

class L10n;
class SettingsRouter;
class SidebarRow;

class SettingsSidebar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 210;

  SettingsSidebar(const L10n& l10n, SettingsRouter& router, QWidget* parent = nullptr);

  QList<SidebarRow*> rows() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestrune
