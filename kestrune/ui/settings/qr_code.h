#pragma once
// QR code images of the pairing record: libqrencode at error-correction level M, in byte mode,
// drawn black on white with whole pixels per module and no quiet zone (the view adds it).
#include <QByteArray>
#include <QImage>
#include <optional>

namespace tolvek {
struct PairingPayload;
}

namespace kestrune {

class QrCode {
 public:
  QrCode() = delete;

  static constexpr int kScale = 10;

  // One pixel per module; nothing when the data does not fit a QR code or encoding fails.
  static std::optional<QImage> modules(const QByteArray& data);
  // `modules` enlarged kScale times without smoothing.
  static std::optional<QImage> encode(const QByteArray& data);
  // The payload's QR text (sorted keys, plain slashes), encoded.
  static std::optional<QImage> forPayload(const tolvek::PairingPayload& payload);
};

}  // namespace kestrune
