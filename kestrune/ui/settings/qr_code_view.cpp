/*
 * Draws either the QR image on a white rounded square or a tinted placeholder carrying failedText.
 * The constructor fixes the widget's size according to whether an image was given, and paintEvent
 * draws whichever of the two applies.
 */
#include "kestrune/ui/settings/qr_code_view.h"

#include <QPainter>

#include "kestrune/ui/theme/appearance.h"

namespace kestrune {
namespace {
constexpr qreal kRadius = 12;
}

QrCodeView::QrCodeView(std::optional<QImage> code, const QString& failedText, const QFont& font,
                       QWidget* parent)
    : QWidget(parent), code_(std::move(code)), failedText_(failedText) {
  setFont(font);
  // With an image the side is 200 + 2 × 12 = 224 px, the same as the placeholder, so the layout is
  // the same size either way.
  const int side = code_ ? kCodeSize + 2 * kQuietZone : kPlaceholderSize;
  setFixedSize(side, side);
  // The accessible name is the failure text when there is no code, so a screen reader announces
  // why nothing is shown.
  setAccessibleName(code_ ? QStringLiteral("QR") : failedText_);
}

void QrCodeView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  if (!code_) {
    QColor fill = Appearance::secondary(palette());
    // The placeholder is filled with the secondary colour at 15 % so it shows as a faint panel
    // behind the message.
    fill.setAlphaF(0.15f);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.setPen(Appearance::secondary(palette()));
    // The 12 px inset keeps the wrapped text away from the rounded corners.
    painter.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, failedText_);
    return;
  }
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
  // Modules stay sharp: no smoothing when the image is stretched.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // The image is drawn at 200 × 200 whatever its own pixel size, inside a 12 px white margin.
  painter.drawImage(QRect(kQuietZone, kQuietZone, kCodeSize, kCodeSize), *code_);
}

}  // namespace kestrune
