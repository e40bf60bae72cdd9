/*
 * Chooses and builds the tray icon. look() maps the permission and enabled state to a kind and an
 * opacity, and icon() turns that into either the cached warning icon or the cached host shape
 * recoloured by tinted(). Both cached icons are built on first use and kept for the rest of the
 * run.
 */
#include "kestrune/ui/panel/menu_bar_label.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>

#include "kestrune/app/app_state.h"
#include "kestrune/ui/theme/symbols.h"
#include "kestrune/ui/theme/theme.h"

namespace kestrune {
namespace {

QIcon buildHostIcon() {
  QIcon icon;
  for (const char* name : {":/orvane/ventoro-menubar-16.png", ":/orvane/ventoro-menubar-32.png"}) {
    QPixmap pixmap;
    // A resource is added only if it exists and loads; if neither does, the painted symbol at 16
    // and 32 pixels is used instead.
    if (QFile::exists(QLatin1String(name)) && pixmap.load(QLatin1String(name))) icon.addPixmap(pixmap);
  }
  if (icon.isNull()) {
    for (int size : {16, 32}) icon.addPixmap(Symbols::pixmap(Symbol::laptopAndPhone, size, Qt::black));
  }
  return icon;
}

QIcon buildWarningIcon() {
  QIcon icon;
  for (int size : {16, 22, 32, 44})
    icon.addPixmap(Symbols::pixmap(Symbol::warningTriangle, size, Theme::orange()));
  return icon;
}

// The template treatment: keep the shape, replace its colour, apply the opacity.
QPixmap tinted(const QPixmap& shape, const QColor& tint, qreal opacity) {
  QPixmap result(shape.size());
  result.setDevicePixelRatio(shape.devicePixelRatio());
  result.fill(Qt::transparent);
  QPainter painter(&result);
  painter.setOpacity(opacity);
  QPixmap coloured(shape.size());
  coloured.fill(Qt::transparent);
  {
    QPainter fill(&coloured);
    fill.drawPixmap(0, 0, shape);
    // SourceIn keeps the shape's alpha but replaces every pixel's colour with `tint`; the opacity
    // is applied only when this recoloured copy is drawn onto `result`.
    fill.setCompositionMode(QPainter::CompositionMode_SourceIn);
    fill.fillRect(coloured.rect(), tint);
  }
  painter.drawPixmap(0, 0, coloured);
  return result;
}

}  // namespace

MenuBarLabel::Look MenuBarLabel::look(bool hasScreenRecording, bool hasAccessibility, bool enabled) {
  if (hasScreenRecording && hasAccessibility) return {Kind::host, enabled ? 1.0 : kDisabledOpacity};
  // A missing permission wins over the enabled state, so the warning is never faded.
  return {Kind::warning, 1.0};
}

MenuBarLabel::Look MenuBarLabel::look(const AppState& state) {
  return look(state.hasScreenRecording(), state.hasAccessibility(), state.enabled());
}

const QIcon& MenuBarLabel::hostIcon() {
  static const QIcon icon = buildHostIcon();
  return icon;
}

const QIcon& MenuBarLabel::warningIcon() {
  static const QIcon icon = buildWarningIcon();
  return icon;
}

QIcon MenuBarLabel::icon(const Look& look, const QColor& tint) {
  // `tint` is ignored here, so the triangle keeps its orange.
  if (look.kind == Kind::warning) return warningIcon();
  QIcon result;
  const QIcon& shape = hostIcon();
  for (const QSize& size : shape.availableSizes())
    result.addPixmap(tinted(shape.pixmap(size), tint, look.opacity));
  return result;
}

}  // namespace kestrune
