#pragma once
// A label in one of the interface's text tones. The tone is re-evaluated when the palette changes,
// so text follows a switch between the light and the dark look.
#include <QColor>
#include <QLabel>
#include <optional>

namespace kestrune {

class TextLabel : public QLabel {
  Q_OBJECT

 public:
  enum class Tone { primary, secondary, tertiary };

  TextLabel(const QString& text, const QFont& font, Tone tone = Tone::primary, QWidget* parent = nullptr);
  // A fixed colour instead of a tone (orange notes, white text on the accent).
  TextLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);

  void setTone(Tone tone);
  void setColour(const QColor& colour);
  QColor textColour() const;
  // Wrapping text that grows in height instead of widening its parent.
  void setWrapping(bool wrap);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyColour();

  Tone tone_ = Tone::primary;
  std::optional<QColor> colour_;
  bool applying_ = false;
};

}  // namespace kestrune
