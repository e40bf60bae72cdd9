#include "kestrune/ui/controls/text_label.h"

#include <QEvent>
#include <QSizePolicy>

#include "kestrune/ui/theme/appearance.h"

namespace kestrune {

TextLabel::TextLabel(const QString& text, const QFont& font, Tone tone, QWidget* parent)
    : QLabel(text, parent), tone_(tone) {
  setFont(font);
  setTextFormat(Qt::PlainText);
  // Inside a button the inherited role would be ButtonText; the tone is in WindowText.
  setForegroundRole(QPalette::WindowText);
  applyColour();
}

TextLabel::TextLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
    : QLabel(text, parent), colour_(colour) {
  setFont(font);
  setTextFormat(Qt::PlainText);
  // Inside a button the inherited role would be ButtonText; the tone is in WindowText.
  setForegroundRole(QPalette::WindowText);
  applyColour();
}

void TextLabel::setTone(Tone tone) {
  tone_ = tone;
  colour_.reset();
  applyColour();
}

void TextLabel::setColour(const QColor& colour) {
  colour_ = colour;
  applyColour();
}

QColor TextLabel::textColour() const { return palette().color(QPalette::WindowText); }

void TextLabel::setWrapping(bool wrap) {
  // QLabel marks a wrapping label height-for-width itself; the layouts then size it for the
  // width it really gets.
  setWordWrap(wrap);
  if (wrap && !(alignment() & Qt::AlignHCenter)) setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TextLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && !applying_) applyColour();
}

void TextLabel::applyColour() {
  // Our own palette write raises PaletteChange too.
  applying_ = true;
  QColor colour;
  if (colour_) {
    colour = *colour_;
  } else {
    // Only the text roles are ours; the window role still comes from the parent and tells the look.
    const QPalette& basis = palette();
    switch (tone_) {
      case Tone::primary:
        colour = Appearance::primary(basis);
        break;
      case Tone::secondary:
        colour = Appearance::secondary(basis);
        break;
      case Tone::tertiary:
        colour = Appearance::tertiary(basis);
        break;
    }
  }
  QPalette own = palette();
  own.setColor(QPalette::WindowText, colour);
  own.setColor(QPalette::Text, colour);
  setPalette(own);
  applying_ = false;
}

}  // namespace kestrune
