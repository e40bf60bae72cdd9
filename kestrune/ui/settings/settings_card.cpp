/*
 * Builds a container that stacks its content in a single column with no margins or spacing, drawn
 * over a rounded background with a faint fill and outline.
 */
#include "kestrune/ui/settings/settings_card.h"

#include <QPainter>
#include <QVBoxLayout>

#include "kestrune/ui/theme/appearance.h"

namespace kestrune {

SettingsCard::SettingsCard(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
}

// Rows are stacked in the order they are added, with nothing between them, so dividers must be
// added explicitly.
void SettingsCard::add(QWidget* content) { column_->addWidget(content); }

void SettingsCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Appearance::primary(palette(), 0.07), 0.5));
  painter.setBrush(Appearance::primary(palette(), 0.055));
  // The rectangle is inset 0.25 px so the 0.5 px outline is not clipped at the widget edge; the
  // corner radius is 10 px.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 10, 10);
}

}  // namespace kestrune
