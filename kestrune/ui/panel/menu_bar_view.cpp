/*
 * Builds the tray panel's content as one replaceable child widget. Every relevant AppState,
 * language or pairing signal schedules a rebuild, and rebuild() discards the old content and
 * creates the header, switches, notes and rows afresh from the current state. The view keeps
 * pointers to the rows and notes it made, plus the status text and colour it showed, so callers
 * can inspect the panel as shown; all of them are replaced on each rebuild.
 */
#include "kestrune/ui/panel/menu_bar_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "kestrune/app/app_state.h"
#include "kestrune/app/window_openers.h"
#include "kestrune/pairing/pairing_manager.h"
#include "kestrune/ui/controls/text_label.h"
#include "kestrune/ui/l10n/l10n.h"
#include "kestrune/ui/panel/menu_item_row.h"
#include "kestrune/ui/panel/menu_separator.h"
#include "kestrune/ui/theme/appearance.h"
#include "kestrune/ui/theme/theme.h"
#include "kestrune/ui/theme/ui_font.h"

namespace kestrune {
namespace {

constexpr int kMargin = 6;

// The 8 × 8 status circle of the header.
class StatusDot : public QWidget {
 public:
  // The size is fixed at 8 × 8 and the colour is taken once, so a new status needs a new dot from
  // the next rebuild.
  StatusDot(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) { setFixedSize(8, 8); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawEllipse(QRectF(0, 0, 8, 8));
  }

 private:
  QColor colour_;
};

// The platform's native form of the key sequence, as shown at a row's right edge.
QString shortcutText(const QKeySequence& keys) { return keys.toString(QKeySequence::NativeText); }

}  // namespace

MenuBarView::MenuBarView(UiContext context, Actions actions, QWidget* parent)
    : QWidget(parent), context_(context), actions_(std::move(actions)) {
  setFixedWidth(kWidth);
  setAttribute(Qt::WA_StyledBackground);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The panel takes the size of its content, so it grows and shrinks as rows and notes appear or
  // go.
  outer->setSizeConstraint(QLayout::SetFixedSize);

  AppState& state = context_.state;
  for (auto signal :
       {&AppState::enabledChanged, &AppState::hasScreenRecordingChanged, &AppState::hasAccessibilityChanged,
        &AppState::portableModeChanged, &AppState::portablePendingPermissionChanged}) {
    // These signals only schedule, so several changes in one event-loop turn give a single
    // rebuild.
    connect(&state, signal, this, &MenuBarView::scheduleRebuild);
  }
  connect(&state, &AppState::sessionStatusChanged, this, &MenuBarView::scheduleRebuild);
  connect(&state, &AppState::statusTextChanged, this, &MenuBarView::scheduleRebuild);
  connect(&context_.l10n, &L10n::languageChanged, this, &MenuBarView::scheduleRebuild);
  connect(&state.pairing(), &PairingManager::payloadChanged, this, &MenuBarView::scheduleRebuild);
  // The first build is immediate, so the panel has content before it is first shown.
  rebuild();
}

QList<MenuItemRow*> MenuBarView::rows() const { return rows_; }

MenuItemRow* MenuBarView::row(const QString& title) const {
  for (MenuItemRow* r : rows_) {
    // Returns the first row with exactly this title. Titles come from the current language's
    // texts, so a lookup must use the same text.
    if (r->item().title == title) return r;
  }
  return nullptr;
}

QString MenuBarView::statusLineText() const { return statusLine_; }

QColor MenuBarView::statusDotColour() const { return statusDot_; }

QColor MenuBarView::statusDotColour(SessionStatus status, const QPalette& palette) {
  switch (status) {
    case SessionStatus::idle:
      return Appearance::secondary(palette);
    case SessionStatus::connecting:
    case SessionStatus::waitingForViewer:
    case SessionStatus::reconnecting:
      return Theme::orange();
    case SessionStatus::viewerConnected:
      return Theme::green();
  }
  // Reached only by a value outside the cases listed in the switch.
  return Appearance::secondary(palette);
}

void MenuBarView::scheduleRebuild() {
  if (rebuildScheduled_) return;
  rebuildScheduled_ = true;
  // Passing `this` as the context drops the callback if the view is destroyed first. The flag is
  // cleared before rebuild(), so a change during the rebuild schedules another one.
  QTimer::singleShot(0, this, [this] {
    rebuildScheduled_ = false;
    rebuild();
  });
}

void MenuBarView::addRow(MenuItemRow* row) {
  rows_.append(row);
  layout_->addWidget(row);
}

void MenuBarView::rebuild() {
  if (content_) {
    // The old content is hidden at once but deleted only later, because the current event may be
    // running inside one of its rows.
    layout()->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
  }
  // The old row pointers would point into the content being deleted.
  rows_.clear();
  content_ = new QWidget(this);
  layout()->addWidget(content_);
  // Rows and separators go into this inner layout; the outer layout holds only the content widget.
  layout_ = new QVBoxLayout(content_);
  layout_->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout_->setSpacing(0);

  AppState& state = context_.state;
  const AppLanguage language = context_.language();
  const QFont rowFont = UiFont::make(language, 13);
  auto text = [this](const char* key) { return context_.text(key); };
  // A row that opens a window or ends the application closes a pop-up panel first.
  auto handOver = [this](std::function<void()> then) {
    return [this, then = std::move(then)] {
      // An unset Actions member still closes the panel but starts nothing.
      if (actions_.dismiss) actions_.dismiss();
      if (then) then();
    };
  };

  // 1. Header: product title and status line.
  auto* header = new QWidget(content_);
  auto* headerLayout = new QVBoxLayout(header);
  headerLayout->setContentsMargins(8, 4, 8, 4);
  headerLayout->setSpacing(3);
  headerLayout->addWidget(new TextLabel(QStringLiteral("Orvane"), UiFont::make(language, 13, QFont::DemiBold),
                                        TextLabel::Tone::primary, header));
  auto* statusLine = new QHBoxLayout;
  statusLine->setSpacing(6);
  // Kept so that statusDotColour() and statusLineText() report what the header shows rather than
  // the current state.
  statusDot_ = statusDotColour(state.sessionStatus(), palette());
  statusLine_ = state.statusText();
  statusLine->addWidget(new StatusDot(statusDot_, header), 0, Qt::AlignVCenter);
  statusLine->addWidget(
      new TextLabel(statusLine_, UiFont::make(language, 12), TextLabel::Tone::secondary, header), 1);
  headerLayout->addLayout(statusLine);
  // The pairing lives in memory only: it ends with this run.
  keychainNote_ = nullptr;
  // keychainNote_ was reset to null above and is set only when the pairing reports a keyring
  // problem, so keychainNote() is null otherwise.
  if (!state.pairing().keychainProblem().empty()) {
    auto* note =
        new TextLabel(text("pair.keyringProblem"), UiFont::make(language, 11), Theme::orange(), header);
    note->setWrapping(true);
    keychainNote_ = note;
    headerLayout->addWidget(note);
  }
  layout_->addWidget(header);

  // 2.
  layout_->addWidget(new MenuSeparator(content_));

  // 3, 4. The two main switches.
  addRow(new MenuItemRow({.title = text("gen.remoteEnable"),
                          .check = state.enabled(),
                          .action = [&state] { state.toggleEnabled(); }},
                         rowFont, content_));
  // Both switches pass a `check` value, which makes their rows checkable and shows a check mark
  // while on. The click only toggles the state, and the resulting signal rebuilds the panel.
  auto* portable = new MenuItemRow({.title = text("gen.portable"),
                                    .check = state.portableMode(),
                                    .action = [&state] { state.togglePortableMode(); }},
                                   rowFont, content_);
  portable->setToolTip(text("gen.portableSub"));
  addRow(portable);

  // 5. The password was not given: the switch has to be flipped again.
  pendingNote_ = nullptr;
  if (state.portablePendingPermission()) {
    auto* note =
        new TextLabel(text("menu.portablePending"), UiFont::make(language, 11), Theme::orange(), content_);
    note->setWrapping(true);
    // The indent is the row padding (8) plus the check column, so the note starts under the row
    // titles.
    note->setContentsMargins(8 + MenuItemRow::kCheckColumn, 1, 8, 4);
    pendingNote_ = note;
    layout_->addWidget(note);
  }

  // 6.
  layout_->addWidget(new MenuSeparator(content_));

  // 7. Only while a permission is missing.
  if (!state.hasScreenRecording() || !state.hasAccessibility()) {
    // Opens the settings window at its permissions page after the panel is dismissed.
    addRow(new MenuItemRow(
        {.title = text("menu.permNeeded"),
         .symbol = Symbol::warningTriangle,
         .tint = Theme::orange(),
         .action = handOver([&state] { state.settingsController().show(QStringLiteral("permissions")); })},
        rowFont, content_));
  }
  // 8, 9.
  addRow(new MenuItemRow(
      {.title = text("menu.pairing"),
       .action = handOver([&state] { state.settingsController().show(QStringLiteral("pairing")); })},
      rowFont, content_));
  addRow(new MenuItemRow(
      {.title = text("menu.guide"), .action = handOver([&state] { state.onboardingController().show(); })},
      rowFont, content_));

  // 10.
  layout_->addWidget(new MenuSeparator(content_));

  // 11 - 13.
  const QKeySequence settingsKeys(Qt::CTRL | Qt::Key_Comma);
  // A key equivalent makes the row install a window shortcut, so Control+Comma works while the
  // panel's window is active. This row passes no page, unlike the permissions and pairing rows.
  addRow(new MenuItemRow({.title = text("menu.settings"),
                          .shortcut = shortcutText(settingsKeys),
                          .keyEquivalent = settingsKeys,
                          .action = handOver([&state] { state.settingsController().show(std::nullopt); })},
                         rowFont, content_));
  addRow(new MenuItemRow({.title = text("menu.checkUpdates"), .action = handOver(actions_.checkForUpdates)},
                         rowFont, content_));
  addRow(new MenuItemRow({.title = text("menu.about"), .action = handOver(actions_.showAbout)}, rowFont,
                         content_));

  // 14, 15.
  layout_->addWidget(new MenuSeparator(content_));
  const QKeySequence quitKeys(Qt::CTRL | Qt::Key_Q);
  // Control+Q ends the application through the caller's quit action, after the panel is dismissed.
  addRow(new MenuItemRow({.title = text("menu.quit"),
                          .shortcut = shortcutText(quitKeys),
                          .keyEquivalent = quitKeys,
                          .action = handOver(actions_.quit)},
                         rowFont, content_));
}

}  // namespace kestrune
