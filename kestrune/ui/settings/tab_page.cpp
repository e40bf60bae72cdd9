/*
 * Makes a borderless vertical column whose gap between items is chosen by the caller.
 */
#include "kestrune/ui/settings/tab_page.h"

#include <QVBoxLayout>

namespace kestrune {

TabPage::TabPage(int spacing, QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(spacing);
}

}  // namespace kestrune
