#pragma once
// A row of the onboarding pages on a rounded, bordered card: an icon tile, a title with its
// explanation, and a trailing control (an "Allow" button or "Allowed", a switch).
#include <QWidget>

#include "kestrune/ui/l10n/app_language.h"
#include "kestrune/ui/theme/symbols.h"

namespace kestrune {

class OnboardingRow : public QWidget {
  Q_OBJECT

 public:
  OnboardingRow(AppLanguage language, Symbol symbol, const QString& title, const QString& body,
                QWidget* trailing, QWidget* parent = nullptr);

  QWidget* trailing() const { return trailing_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* trailing_;
};

}  // namespace kestrune
