/*
 * Builds the settings sidebar once from the router's current tab and paints its tinted background.
 * Each row's selected look is fixed when the row is made, so a tab change shows only when the
 * sidebar is built again. Clicks on rows go to the router, which announces the change to whoever
 * rebuilds the window.
 */
#include "kestrune/ui/settings/settings_sidebar.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "kestrune/ui/common/app_version.h"
#include "kestrune/ui/controls/app_icon_view.h"
#include "kestrune/ui/controls/text_label.h"
#include "kestrune/ui/l10n/l10n.h"
#include "kestrune/ui/settings/settings_router.h"
#include "kestrune/ui/settings/sidebar_row.h"
#include "kestrune/ui/theme/appearance.h"
#include "kestrune/ui/theme/ui_font.h"

namespace kestrune {

SettingsSidebar::SettingsSidebar(const L10n& l10n, SettingsRouter& router, QWidget* parent)
    : QWidget(parent) {
  setFixedWidth(kWidth);
  const AppLanguage language = l10n.language();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 18, 10, 14);
  column->setSpacing(10);

  // 1.
  auto* heading =
      new TextLabel(l10n.string(QStringLiteral("nav.settings")), UiFont::make(language, 13, QFont::DemiBold),
                    TextLabel::Tone::secondary, this);
  heading->setContentsMargins(8, 0, 8, 0);
  column->addWidget(heading);

  // 2. Tabs in order; a click selects.
  auto* list = new QScrollArea(this);
  list->setFrameShape(QFrame::NoFrame);
  list->setWidgetResizable(true);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->viewport()->setAutoFillBackground(false);
  auto* items = new QWidget(list);
  items->setAutoFillBackground(false);
  auto* itemColumn = new QVBoxLayout(items);
  itemColumn->setContentsMargins(0, 0, 0, 0);
  itemColumn->setSpacing(2);
  // One SidebarRow per tab, in allCases() order, marked selected if it matches the router's tab at
  // this moment.
  for (SettingsTab tab : SettingsTabs::allCases()) {
    auto* row = new SidebarRow(tab, l10n.string(QLatin1String(SettingsTabs::titleKey(tab))),
                               router.selectedTab() == tab, language, items);
    // The router is the connection's context object, so the connection lasts while the router and
    // the row both exist. The lambda captures the tab by value, so each row selects its own tab.
    connect(row, &QAbstractButton::clicked, &router, [&router, tab] { router.setSelectedTab(tab); });
    itemColumn->addWidget(row);
  }
  // The stretch pushes the rows to the top when they need less height than the list has.
  itemColumn->addStretch(1);
  list->setWidget(items);
  // setWidget() makes the widget paint its background; the sidebar's shade should show through.
  items->setAutoFillBackground(false);
  column->addWidget(list, 1);

  // 3. Icon, name and version.
  auto* about = new QHBoxLayout;
  about->setContentsMargins(8, 0, 8, 0);
  about->setSpacing(10);
  about->addWidget(new AppIconView(32, this));
  auto* names = new QVBoxLayout;
  names->setSpacing(1);
  names->addWidget(new TextLabel(QStringLiteral("Orvane"), UiFont::make(language, 13, QFont::DemiBold),
                                 TextLabel::Tone::primary, this));
  names->addWidget(
      new TextLabel(AppVersion::text(), UiFont::make(language, 12), TextLabel::Tone::secondary, this));
  about->addLayout(names, 1);
  column->addLayout(about);
}

// findChildren searches all descendants, so this also finds the rows inside the scroll area's
// content widget.
QList<SidebarRow*> SettingsSidebar::rows() const { return findChildren<SidebarRow*>(); }

// Three layers are painted in order. First the opaque window colour, so the translucent layers
// blend over a solid ground.
void SettingsSidebar::paintEvent(QPaintEvent*) {
  // A slightly deeper shade than the pane, with a hairline edge towards it.
  QPainter painter(this);
  const bool dark = Appearance::isDark(palette());
  painter.fillRect(rect(), palette().color(QPalette::Window));
  // Then the primary colour at 6 % in a dark look or 3.5 % in a light one.
  painter.fillRect(rect(), Appearance::primary(palette(), dark ? 0.06 : 0.035));
  // Last, a 1 px column at the right edge, x = width() - 1, drawn at a stronger 12 % or 9 %.
  painter.fillRect(QRect(width() - 1, 0, 1, height()), Appearance::primary(palette(), dark ? 0.12 : 0.09));
}

}  // namespace kestrune
