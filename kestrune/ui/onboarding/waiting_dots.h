#pragma once
// A waiting message followed by three dots that light up in turn while the window is open.
#include <QTimer>
#include <QWidget>

#include "kestrune/ui/l10n/app_language.h"

namespace kestrune {

class TextLabel;

class WaitingDots : public QWidget {
  Q_OBJECT

 public:
  WaitingDots(AppLanguage language, const QString& text, QWidget* parent = nullptr);
  QString text() const;

 private:
  class Dots;
  TextLabel* label_;
};

}  // namespace kestrune
