#pragma once
// A capsule with bold 11 px text in a tint, on the same tint at 14 % opacity.
#include <QColor>
#include <QWidget>

#include "kestrune/ui/l10n/app_language.h"

namespace kestrune {

class StatusBadge : public QWidget {
  Q_OBJECT

 public:
  StatusBadge(AppLanguage language, const QString& text, const QColor& tint, QWidget* parent = nullptr);

  QString text() const { return text_; }
  QColor tint() const { return tint_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor tint_;
};

}  // namespace kestrune
