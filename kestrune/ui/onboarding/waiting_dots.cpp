/*
 * Lays out a wrapping, centred message beside a small animated dots widget. The dots' timer runs
 * only while the dots are shown, so a hidden page causes no repaints.
 */
#include "kestrune/ui/onboarding/waiting_dots.h"

#include <QHBoxLayout>
#include <QPainter>

#include "kestrune/ui/controls/text_label.h"
#include "kestrune/ui/theme/appearance.h"
#include "kestrune/ui/theme/ui_font.h"

namespace kestrune {

// Three small dots; the lit one moves on every 400 ms while visible.
class WaitingDots::Dots : public QWidget {
 public:
  explicit Dots(QWidget* parent) : QWidget(parent) {
    // Room for three 5-pixel dots at x 0, 8 and 16; the last one ends at 21.
    setFixedSize(22, 6);
    timer_.setInterval(400);
    connect(&timer_, &QTimer::timeout, this, [this] {
      // The lit dot cycles 0, 1, 2, 0.
      phase_ = (phase_ + 1) % 3;
      update();
    });
  }

 protected:
  // Starting and stopping with visibility keeps the animation running only while the dots are on
  // screen.
  void showEvent(QShowEvent*) override { timer_.start(); }
  void hideEvent(QHideEvent*) override { timer_.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
      painter.setBrush(Appearance::primary(palette(), i == phase_ ? 0.55 : 0.2));
      painter.drawEllipse(QRectF(i * 8, 0, 5, 5));
    }
  }

 private:
  QTimer timer_;
  int phase_ = 0;
};

WaitingDots::WaitingDots(AppLanguage language, const QString& text, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  label_ = new TextLabel(text, UiFont::make(language, 11), TextLabel::Tone::secondary, this);
  label_->setWrapping(true);
  label_->setAlignment(Qt::AlignHCenter);
  // Stretch 1 gives the label all the width the dots leave, and the dots sit at the bottom, next
  // to the message's last line.
  row->addWidget(label_, 1);
  row->addWidget(new Dots(this), 0, Qt::AlignBottom);
}

QString WaitingDots::text() const { return label_->text(); }

}  // namespace kestrune
