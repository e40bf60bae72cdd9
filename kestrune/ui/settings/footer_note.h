#pragma once
// Small explanatory text under a card: 11 px, secondary unless tinted, 4 px inset.
#include <QColor>
#include <optional>

#include "kestrune/ui/controls/text_label.h"
#include "kestrune/ui/l10n/app_language.h"

namespace kestrune {

class FooterNote : public TextLabel {
  Q_OBJECT

 public:
  FooterNote(AppLanguage language, const QString& text, std::optional<QColor> tint = std::nullopt,
             QWidget* parent = nullptr);
};

}  // namespace kestrune
