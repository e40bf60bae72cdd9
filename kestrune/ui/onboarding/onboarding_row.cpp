/*
 * Lays out the icon tile, a two-label text column and the optional trailing control in one
 * horizontal line. The text column gets stretch 1, so it takes the extra width and wraps, while
 * the tile and the control keep their size and stay vertically centred. The row becomes the
 * trailing widget's parent and so deletes it with itself.
 */
#include "kestrune/ui/onboarding/onboarding_row.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "kestrune/ui/controls/text_label.h"
#include "kestrune/ui/onboarding/icon_tile.h"
#include "kestrune/ui/theme/appearance.h"
#include "kestrune/ui/theme/ui_font.h"

namespace kestrune {

OnboardingRow::OnboardingRow(AppLanguage language, Symbol symbol, const QString& title, const QString& body,
                             QWidget* trailing, QWidget* parent)
    : QWidget(parent), trailing_(trailing) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(10);
  row->addWidget(new IconTile(symbol, this), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* titleLabel =
      new TextLabel(title, UiFont::make(language, 13, QFont::DemiBold), TextLabel::Tone::primary, this);
  titleLabel->setWrapping(true);
  texts->addWidget(titleLabel);
  auto* bodyLabel = new TextLabel(body, UiFont::make(language, 11), TextLabel::Tone::secondary, this);
  bodyLabel->setWrapping(true);
  texts->addWidget(bodyLabel);
  row->addLayout(texts, 1);
  if (trailing_) {
    trailing_->setParent(this);
    row->addWidget(trailing_, 0, Qt::AlignVCenter);
  }
}

void OnboardingRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Appearance::primary(palette(), 0.1), 1));
  painter.setBrush(Appearance::primary(palette(), 0.035));
  // The card has a 1-pixel border at 10% and a fill at 3.5% of the palette's primary colour. Its
  // rectangle is pulled in by half a pixel so the stroke lands on whole pixels instead of being
  // clipped at the widget's edge.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}  // namespace kestrune
