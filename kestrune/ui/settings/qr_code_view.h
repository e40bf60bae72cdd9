#pragma once
// The pairing QR code as a viewer's camera needs it: sharp modules stretched to 200 × 200 on a
// white rounded square with a 12 px quiet zone (white in the dark look too). Without an image it
// shows the "pair.qrFailed" placeholder instead.
#include <QImage>
#include <QWidget>
#include <optional>

namespace kestrune {

class QrCodeView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCodeSize = 200;
  static constexpr int kQuietZone = 12;
  static constexpr int kPlaceholderSize = 224;

  QrCodeView(std::optional<QImage> code, const QString& failedText, const QFont& font,
             QWidget* parent = nullptr);

  bool failed() const { return !code_; }
  const std::optional<QImage>& code() const { return code_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QImage> code_;
  QString failedText_;
};

}  // namespace kestrune
