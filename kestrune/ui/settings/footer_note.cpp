/*
 * Builds the note in the language's font at 11 px with the secondary tone, replaced by tint when
 * one is given, and wrapped within a 4 px side inset.
 */
#include "kestrune/ui/settings/footer_note.h"

#include "kestrune/ui/theme/ui_font.h"

namespace kestrune {

FooterNote::FooterNote(AppLanguage language, const QString& text, std::optional<QColor> tint, QWidget* parent)
    : TextLabel(text, UiFont::make(language, 11), Tone::secondary, parent) {
  if (tint) setColour(*tint);
  setWrapping(true);
  setContentsMargins(4, 0, 4, 0);
}

}  // namespace kestrune
