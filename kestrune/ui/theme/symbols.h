#pragma once
// The small monochrome pictograms of the interface, drawn as vector paths in one colour so they
// stay sharp at every size and scale factor and can be tinted like text.
#include <QColor>
#include <QPixmap>

class QPainter;
class QRectF;

namespace kestrune {

enum class Symbol {
  laptopAndPhone,   // the host: a laptop with a phone beside it
  gear,             // general settings
  qrCode,           // pairing
  lockShieldFill,   // permissions
  warningTriangle,  // a missing permission, remote connection off
  checkmark,
  chevronDown,
  power,            // launch at login
  phone,            // remote connection
  screens,          // screen recording
  cursorClick,      // accessibility (input)
  lockShield,       // privacy: peer-to-peer
  eyeSlash,         // privacy: nothing recorded
  checkmarkShield,  // privacy: only two permissions
};

class Symbols {
 public:
  Symbols() = delete;

  // Fills `symbol` into the largest centred square of `target`.
  static void paint(QPainter& painter, const QRectF& target, Symbol symbol, const QColor& colour);
  // A square pixmap of `size` logical pixels at the given device pixel ratio.
  static QPixmap pixmap(Symbol symbol, int size, const QColor& colour, qreal devicePixelRatio = 1.0);
};

}  // namespace kestrune
