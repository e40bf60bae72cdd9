/*
 * Draws vector icons. Each symbol is built as a QPainterPath on a 24-unit grid from small shape
 * helpers, with stroked lines turned into filled outlines and combined by union and subtraction.
 * pathFor() builds a fresh path on every call, with no cache. paint() scales that path into the
 * largest square centred in the target and fills it with one colour. pixmap() does the same into a
 * transparent pixmap with as many device pixels as needed for sharp output.
 */
#include "kestrune/ui/theme/symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTransform>
#include <cmath>

namespace kestrune {
namespace {

// Every symbol is drawn on a 24 × 24 grid as one filled path; strokes are turned into outlines
// so cut-outs (a lock in a shield, a gap around a slash) are plain path subtractions.
constexpr qreal kGrid = 24.0;

// Turns a stroke into a filled shape the given width across, with round caps and joins.
// simplified() merges overlapping pieces into one outline so later unions and subtractions work on
// clean regions.
QPainterPath outline(const QPainterPath& path, qreal width) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  return stroker.createStroke(path).simplified();
}

// The first point starts the path and every later point adds a straight segment. With no points
// the path is empty.
QPainterPath polyline(std::initializer_list<QPointF> points) {
  QPainterPath path;
  bool first = true;
  for (const QPointF& p : points) {
    if (first) {
      path.moveTo(p);
      first = false;
    } else {
      path.lineTo(p);
    }
  }
  return path;
}

QPainterPath roundedRect(qreal x, qreal y, qreal w, qreal h, qreal r) {
  QPainterPath path;
  path.addRoundedRect(QRectF(x, y, w, h), r, r);
  return path;
}

QPainterPath circle(qreal cx, qreal cy, qreal r) {
  QPainterPath path;
  path.addEllipse(QPointF(cx, cy), r, r);
  return path;
}

// A shield from the top point at (12, 2) down to straight sides at x = 4 and x = 20, ending in two
// curves that meet at the tip (12, 22).
QPainterPath shield() {
  QPainterPath path;
  path.moveTo(12, 2);
  path.lineTo(20, 5);
  path.lineTo(20, 11);
  path.cubicTo(20, 16.5, 16.5, 20.5, 12, 22);
  path.cubicTo(7.5, 20.5, 4, 16.5, 4, 11);
  path.lineTo(4, 5);
  path.closeSubpath();
  return path;
}

// A padlock centred on x = 12 whose body starts at `top`, `scale` 1 = 7 units wide.
QPainterPath padlock(qreal top, qreal scale) {
  // At scale 1 and top 11, the body spans x 8.5 to 15.5 and y 11 to 16.5, with corner radius 1.2.
  const qreal w = 7 * scale;
  const qreal h = 5.5 * scale;
  QPainterPath body = roundedRect(12 - w / 2, top, w, h, 1.2 * scale);
  const qreal r = 2 * scale;
  QPainterPath shackle;
  // The shackle legs start 0.5 inside the body, so the union joins them with no seam.
  shackle.moveTo(12 - r, top + 0.5);
  shackle.lineTo(12 - r, top - 1.5 * scale);
  // The 4 × 4 rectangle at y = top - 3.5 places the arc's sides on the legs. Starting at 180° with
  // a -180° sweep arcs over the top from the left leg to the right.
  shackle.arcTo(QRectF(12 - r, top - 1.5 * scale - r, 2 * r, 2 * r), 180, -180);
  shackle.lineTo(12 + r, top + 0.5);
  return body.united(outline(shackle, 1.5 * scale));
}

QPainterPath laptopAndPhone() {
  QPainterPath laptop = outline(roundedRect(2.5, 5, 14.5, 10, 1.5), 1.8);
  laptop = laptop.united(roundedRect(0.5, 16.6, 18.5, 2.2, 1.1));
  const QPainterPath phoneBody = roundedRect(15.5, 8, 7.5, 13.5, 1.8);
  QPainterPath gap;
  // The gap is the phone body grown by 1.3 on each side, with radius 1.8 + 0.8. The phone outline
  // reaches 0.8 beyond the body, so 0.5 units stay clear between phone and laptop.
  gap.addRoundedRect(QRectF(14.2, 6.7, 10.1, 16.1), 2.6, 2.6);
  QPainterPath path = laptop.subtracted(gap);
  path = path.united(outline(phoneBody, 1.6));
  return path.united(outline(polyline({{18.2, 10.2}, {20.3, 10.2}}), 1.0));
}

QPainterPath gear() {
  QPainterPath body = circle(12, 12, 7.4);
  // Eight teeth, one every 45°, each rotated about the centre (12, 12). Each tooth runs from y 1.6
  // to 6.6 and so overlaps the circle's edge at 4.6.
  for (int i = 0; i < 8; ++i) {
    QPainterPath tooth;
    tooth.addRoundedRect(QRectF(10.2, 1.6, 3.6, 5), 1, 1);
    QTransform turn;
    turn.translate(12, 12);
    turn.rotate(45.0 * i);
    turn.translate(-12, -12);
    body = body.united(turn.map(tooth));
  }
  // The hole of radius 3.2 is cut after the union, so no tooth can fill it.
  return body.subtracted(circle(12, 12, 3.2));
}

QPainterPath qrCode() {
  QPainterPath path;
  for (const QPointF& corner : {QPointF(2.5, 2.5), QPointF(14.5, 2.5), QPointF(2.5, 14.5)}) {
    // Inset 0.8 with a 1.6 stroke, the outline's outer edge lies exactly on the corner. Each
    // finder square therefore covers 7 units, for example 2.5 to 9.5.
    path = path.united(outline(roundedRect(corner.x() + 0.8, corner.y() + 0.8, 5.4, 5.4, 1), 1.6));
    path = path.united(roundedRect(corner.x() + 2.3, corner.y() + 2.3, 2.4, 2.4, 0.5));
  }
  for (const QPointF& m :
       {QPointF(14.5, 14.5), QPointF(19, 14.5), QPointF(16.75, 16.75), QPointF(14.5, 19), QPointF(19, 19)}) {
    path = path.united(roundedRect(m.x(), m.y(), 2.5, 2.5, 0.5));
  }
  return path;
}

// Subtracting the padlock leaves a lock-shaped hole in the filled shield.
QPainterPath lockShieldFill() { return shield().subtracted(padlock(11, 1.0)); }

QPainterPath warningTriangle() {
  QPolygonF corners({{12, 3.2}, {21.8, 20.2}, {2.2, 20.2}});
  QPainterPath triangle;
  triangle.addPolygon(corners);
  triangle.closeSubpath();
  // Uniting the triangle with its own 2.6 outline rounds the corners and grows every edge by 1.3.
  QPainterPath path = triangle.united(outline(triangle, 2.6));
  // The bar and the dot are cut out of the filled triangle, not drawn on top of it.
  path = path.subtracted(roundedRect(10.9, 8.3, 2.2, 7.2, 1.1));
  return path.subtracted(circle(12, 17.9, 1.3));
}

QPainterPath checkmark() { return outline(polyline({{5, 12.5}, {10, 17.5}, {19, 6.5}}), 2.6); }

QPainterPath chevronDown() { return outline(polyline({{6, 9}, {12, 15}, {18, 9}}), 2.6); }

QPainterPath power() {
  QPainterPath arc;
  const QRectF ring(4.5, 5, 15, 15);
  // Qt measures angles counter-clockwise from 3 o'clock. A 300° arc from 120° ends at 60°, leaving
  // a 60° opening at the top for the stem.
  arc.arcMoveTo(ring, 120);
  arc.arcTo(ring, 120, 300);
  return outline(arc, 2.2).united(outline(polyline({{12, 2.8}, {12, 11}}), 2.2));
}

QPainterPath phone() {
  QPainterPath path = outline(roundedRect(6.8, 2, 10.4, 20, 2.6), 1.8);
  path = path.united(outline(polyline({{10.6, 5}, {13.4, 5}}), 1.2));
  return path.united(outline(circle(12, 18.3, 1.15), 1.0));
}

QPainterPath screens() {
  const QPainterPath back = outline(roundedRect(7.5, 3.5, 13.5, 10.5, 2), 1.7);
  const QPainterPath front = roundedRect(3, 9.5, 13.5, 10.5, 2);
  QPainterPath gap;
  gap.addRoundedRect(QRectF(1.6, 8.1, 16.3, 13.3), 2.8, 2.8);
  return back.subtracted(gap).united(outline(front, 1.7));
}

QPainterPath cursorClick() {
  QPainterPath arrow;
  arrow.addPolygon(QPolygonF({{9.5, 8.5},
                              {9.5, 21.5},
                              {12.6, 18.3},
                              {14.8, 22.8},
                              {17, 21.8},
                              {14.8, 17.3},
                              {19.2, 17},
                              {9.5, 8.5}}));
  // A 1.0 outline around the arrow's own fill rounds its corners and grows it by 0.5.
  QPainterPath path = arrow.united(outline(arrow, 1.0));
  // Four short strokes fan out above and to the left of the arrow's tip.
  for (const auto& [from, to] :
       {std::pair{QPointF(9.5, 4.6), QPointF(9.5, 2)}, std::pair{QPointF(6.2, 5.6), QPointF(4.4, 3.8)},
        std::pair{QPointF(5.2, 8.6), QPointF(2.6, 8.6)}, std::pair{QPointF(12.8, 5.6), QPointF(14.6, 3.8)}}) {
    path = path.united(outline(polyline({from, to}), 1.6));
  }
  return path;
}

// Unlike lockShieldFill, this is an outlined shield with a smaller padlock, scale 0.75, drawn
// inside it.
QPainterPath lockShield() { return outline(shield(), 1.8).united(padlock(11.5, 0.75)); }

QPainterPath eyeSlash() {
  QPainterPath eye;
  eye.moveTo(2, 12);
  eye.quadTo(12, 2.5, 22, 12);
  eye.quadTo(12, 21.5, 2, 12);
  eye.closeSubpath();
  QPainterPath path = outline(eye, 1.8).united(circle(12, 12, 3.2));
  const QPainterPath slash = polyline({{4, 3.5}, {20, 20.5}});
  // A width-5 cut and a width-1.8 slash along one line leave (5 - 1.8) / 2 = 1.6 units clear on
  // each side of the slash.
  return path.subtracted(outline(slash, 5)).united(outline(slash, 1.8));
}

QPainterPath checkmarkShield() {
  return outline(shield(), 1.8).united(outline(polyline({{8.5, 12}, {11, 14.6}, {15.6, 9.4}}), 1.9));
}

QPainterPath pathFor(Symbol symbol) {
  switch (symbol) {
    case Symbol::laptopAndPhone:
      return laptopAndPhone();
    case Symbol::gear:
      return gear();
    case Symbol::qrCode:
      return qrCode();
    case Symbol::lockShieldFill:
      return lockShieldFill();
    case Symbol::warningTriangle:
      return warningTriangle();
    case Symbol::checkmark:
      return checkmark();
    case Symbol::chevronDown:
      return chevronDown();
    case Symbol::power:
      return power();
    case Symbol::phone:
      return phone();
    case Symbol::screens:
      return screens();
    case Symbol::cursorClick:
      return cursorClick();
    case Symbol::lockShield:
      return lockShield();
    case Symbol::eyeSlash:
      return eyeSlash();
    case Symbol::checkmarkShield:
      return checkmarkShield();
  }
  // A value outside the enum gets an empty path, which draws nothing.
  return {};
}

}  // namespace

void Symbols::paint(QPainter& painter, const QRectF& target, Symbol symbol, const QColor& colour) {
  // Uses the largest square centred in the target. A 40 × 24 target gives side 24, origin (8, 0)
  // and scale 1.
  const qreal side = std::min(target.width(), target.height());
  const QPointF origin(target.center().x() - side / 2, target.center().y() - side / 2);
  // save() and restore() keep the translation, scale, brush and pen from reaching the caller's
  // painter.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(origin);
  painter.scale(side / kGrid, side / kGrid);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawPath(pathFor(symbol));
  painter.restore();
}

QPixmap Symbols::pixmap(Symbol symbol, int size, const QColor& colour, qreal devicePixelRatio) {
  // The pixel count is rounded up. Size 15 at ratio 1.5 gives ceil(22.5) = 23 device pixels per
  // side.
  const int device = static_cast<int>(std::ceil(size * devicePixelRatio));
  QPixmap pixmap(device, device);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  // The device pixel ratio is set on the pixmap, so painting works in logical units from 0 to
  // size.
  paint(painter, QRectF(0, 0, size, size), symbol, colour);
  return pixmap;
}

}  // namespace kestrune
