/*
 * Tests for the pill-shaped controls and the small wrappers around them. Two palettes that differ
 * only in window colour stand for the dark and light looks; PillTheme's field and border colours
 * are checked against each, then against the controls that apply them when their palette changes.
 * The click tests drive real mouse events through a shown window, so the pill's children and its
 * opacity decide where clicks land. The QV wrappers read and write their value through a
 * getter/setter pair: a menu or title is rebuilt from the getter each time, and a choice goes back
 * through the setter. SwitchToggle only reports what the user asked for; its state changes only
 * through setOn.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include "kestrune/ui/controls/pill_button.h"
#include "kestrune/ui/controls/pulldown_pill.h"
#include "kestrune/ui/controls/qv_dropdown.h"
#include "kestrune/ui/controls/qv_pill_button.h"
#include "kestrune/ui/controls/switch_toggle.h"
#include "kestrune/ui/support/ui_fixture.h"
#include "kestrune/ui/theme/pill_theme.h"
#include "kestrune/ui/theme/theme.h"

using namespace kestrune;

namespace {

// Starts from the application palette and replaces only the Window role, so the look is chosen by
// window colour alone.
QPalette paletteWithWindow(QColor window) {
  QPalette palette = QApplication::palette();
  palette.setColor(QPalette::Window, window);
  return palette;
}

const QPalette kDark = paletteWithWindow(QColor(30, 30, 30));
const QPalette kLight = paletteWithWindow(QColor(240, 240, 240));

class PillControlsTest : public ::testing::Test {
 protected:
  // Ensures the shared test application exists before any widget is created.
  void SetUp() override { uitest::application(); }
};

TEST_F(PillControlsTest, FieldColoursFollowTheLook) {
  struct Case {
    const char* look;
    const QPalette& palette;
    QColor base;
    float fieldAlpha;
  } cases[] = {{"dark", kDark, Qt::white, 0.06f}, {"light", kLight, Qt::black, 0.05f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.look);
    const QColor field = PillTheme::field(c.palette);
    const QColor border = PillTheme::fieldBorder(c.palette);
    // rgb() drops alpha, so colour and alpha are checked apart, alpha within 0.003.
    EXPECT_EQ(field.rgb(), c.base.rgb());
    EXPECT_NEAR(field.alphaF(), c.fieldAlpha, 0.003);
    EXPECT_EQ(border.rgb(), c.base.rgb());
    EXPECT_NEAR(border.alphaF(), 0.12, 0.003);

    // Controls re-apply them when their palette changes.
    PulldownPill pill(QStringLiteral("x"));
    pill.setPalette(c.palette);
    EXPECT_EQ(pill.backgroundColour(), field);
    EXPECT_EQ(pill.borderColour(), border);
  }
  // The accent is 10, 132, 255 in 0–255 terms.
  EXPECT_EQ(Theme::accent(), QColor::fromRgbF(10 / 255.0, 132 / 255.0, 1.0));
}

// In both looks a filled button is white on the accent with no border, and an outlined one takes
// the field colours with a 1-pixel border.
TEST_F(PillControlsTest, FilledAndOutlinedButtonsInBothLooks) {
  for (const QPalette* palette : {&kDark, &kLight}) {
    PillButton filled(QStringLiteral("Allow"), true);
    PillButton outlined(QStringLiteral("Regenerate"), false);
    filled.setPalette(*palette);
    outlined.setPalette(*palette);
    EXPECT_EQ(filled.titleColour(), QColor(Qt::white));
    EXPECT_EQ(filled.backgroundColour(), Theme::accent());
    EXPECT_EQ(filled.borderWidth(), 0);
    EXPECT_EQ(outlined.borderWidth(), 1);
    EXPECT_EQ(outlined.backgroundColour(), PillTheme::field(*palette));
    EXPECT_EQ(outlined.borderColour(), PillTheme::fieldBorder(*palette));
  }
}

TEST_F(PillControlsTest, ButtonIsWiderThanThePlainButtonAndFollowsItsTitle) {
  PillButton button(QStringLiteral("Allow"), true);
  // Width is the plain button's hint plus kExtraWidth; height is left unchanged.
  EXPECT_EQ(button.sizeHint().width(), button.standardSizeHint().width() + PillButton::kExtraWidth);
  EXPECT_EQ(button.sizeHint().height(), button.standardSizeHint().height());

  const int before = button.sizeHint().width();
  // Setting the same title leaves the width; only a longer title widens it.
  button.setButtonTitle(QStringLiteral("Allow"));
  EXPECT_EQ(button.sizeHint().width(), before);
  button.setButtonTitle(QStringLiteral("Allow and continue"));
  EXPECT_EQ(button.titleText(), QStringLiteral("Allow and continue"));
  EXPECT_GT(button.sizeHint().width(), before);
}

TEST_F(PillControlsTest, PillIsOneButtonUnlessHiddenOrTransparent) {
  QWidget window;
  // Parented to the window, which deletes it.
  auto* pill = new PulldownPill(QStringLiteral("English"), &window);
  pill->setGeometry(10, 10, 160, 26);
  window.resize(200, 60);
  window.show();
  int clicks = 0;
  QObject::connect(pill, &QAbstractButton::clicked, [&] { ++clicks; });

  // Over the label and over the chevron: the pill takes the click.
  QTest::mouseClick(pill, Qt::LeftButton, {}, pill->label()->geometry().center());
  QTest::mouseClick(pill, Qt::LeftButton, {}, pill->chevron()->geometry().center());
  EXPECT_EQ(clicks, 2);
  // The label ignores mouse events, which is why a press over it reaches the pill.
  EXPECT_TRUE(pill->label()->testAttribute(Qt::WA_TransparentForMouseEvents));

  auto* effect = new QGraphicsOpacityEffect(pill);
  effect->setOpacity(0.005);
  pill->setGraphicsEffect(effect);
  // 80, 13 is the centre of the 160 by 26 pill in its own coordinates. At opacity 0.005 the click
  // is not counted, at 0.5 it is.
  QTest::mouseClick(pill, Qt::LeftButton, {}, QPoint(80, 13));
  EXPECT_EQ(clicks, 2);
  effect->setOpacity(0.5);
  QTest::mouseClick(pill, Qt::LeftButton, {}, QPoint(80, 13));
  EXPECT_EQ(clicks, 3);
}

TEST_F(PillControlsTest, DropdownShowsTheSelectedLabelAndChecksItInAFreshMenu) {
  int selection = 2;
  QVDropdown<int> dropdown(
      {{1, QStringLiteral("One")}, {2, QStringLiteral("Two")}, {3, QStringLiteral("Three")}},
      {[&] { return selection; }, [&](const int& v) { selection = v; }});
  EXPECT_EQ(dropdown.view()->valueText(), QStringLiteral("Two"));

  // makeMenu hands ownership to the caller and is built afresh from the binding on each call.
  std::unique_ptr<QMenu> menu(dropdown.makeMenu());
  const QList<QAction*> items = menu->actions();
  ASSERT_EQ(items.size(), 3);
  for (int i = 0; i < 3; ++i) {
    // Action data holds the option's index, not its value: option 2 sits at index 1.
    EXPECT_EQ(items[i]->data().toInt(), i);
    EXPECT_EQ(items[i]->isChecked(), i == 1) << i;
  }
  EXPECT_GE(menu->minimumWidth(), dropdown.view()->width());

  // Choosing writes through the binding; a fresh menu shows the new check.
  items[2]->trigger();
  EXPECT_EQ(selection, 3);
  std::unique_ptr<QMenu> again(dropdown.makeMenu());
  EXPECT_TRUE(again->actions()[2]->isChecked());
  EXPECT_FALSE(again->actions()[1]->isChecked());
}

TEST_F(PillControlsTest, DropdownWithoutAMatchingOptionIsEmptyAndUnchecked) {
  QString selection = QStringLiteral("xx");
  QVDropdown<QString> dropdown(
      {{QString(), QStringLiteral("System Default")}, {QStringLiteral("en"), QStringLiteral("English")}},
      {[&] { return selection; }, [&](const QString& v) { selection = v; }});
  EXPECT_EQ(dropdown.view()->valueText(), QString());
  std::unique_ptr<QMenu> menu(dropdown.makeMenu());
  for (QAction* item : menu->actions()) EXPECT_FALSE(item->isChecked()) << item->text().toStdString();

  // Tags outside the options are ignored.
  for (int tag : {-1, 2, 99}) dropdown.picked(tag);
  EXPECT_EQ(selection, QStringLiteral("xx"));
  dropdown.picked(1);
  EXPECT_EQ(selection, QStringLiteral("en"));

  // An update of the wrapper recomputes the text.
  dropdown.update({{QStringLiteral("en"), QStringLiteral("English (US)")}},
                  {[&] { return selection; }, [&](const QString& v) { selection = v; }});
  EXPECT_EQ(dropdown.view()->valueText(), QStringLiteral("English (US)"));
}

TEST_F(PillControlsTest, PillButtonRunsTheLatestAction) {
  int first = 0;
  int second = 0;
  QVPillButton button(QStringLiteral("Turn On"), true, [&] { ++first; });
  button.view()->click();
  // After update, a click runs only the new action and the title follows.
  button.update(QStringLiteral("Turn Off"), [&] { ++second; });
  button.view()->click();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(button.view()->titleText(), QStringLiteral("Turn Off"));
  // The view has no parent here, so the test deletes it.
  delete button.view();
}

TEST_F(PillControlsTest, SwitchAsksInsteadOfFlippingItself) {
  SwitchToggle toggle(false);
  std::vector<bool> asked;
  QObject::connect(&toggle, &SwitchToggle::toggledByUser, [&](bool wanted) { asked.push_back(wanted); });
  // A click asks for the opposite of the current state without changing it.
  toggle.click();
  EXPECT_EQ(asked, std::vector<bool>{true});
  EXPECT_FALSE(toggle.isOn());  // snaps back until the owner says otherwise
  toggle.setOn(true);
  toggle.click();
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
  EXPECT_TRUE(toggle.isOn());
}

}  // namespace
