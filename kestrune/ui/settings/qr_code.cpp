/*
 * Turns bytes into QR code images with libqrencode. modules encodes the bytes and copies the
 * symbol into an image with one pixel per module. encode enlarges that image by kScale, and
 * forPayload feeds it the payload's QR text. A failure at any step yields no image.
 */
#include "kestrune/ui/settings/qr_code.h"

#include <qrencode.h>

#include <memory>

#include "tolvek/protocol/pairing.h"

namespace kestrune {

std::optional<QImage> QrCode::modules(const QByteArray& data) {
  // Empty input gives no image instead of an empty symbol.
  if (data.isEmpty()) return std::nullopt;
  // The unique_ptr frees the symbol with QRcode_free on every return path.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(data.size()),
                        reinterpret_cast<const unsigned char*>(data.constData()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  // A null result means the data did not fit or encoding failed.
  if (!code || code->width <= 0) return std::nullopt;
  const int width = code->width;
  QImage image(width, width, QImage::Format_RGB32);
  for (int y = 0; y < width; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      // Bit 0 of each byte: the module is dark.
      line[x] = (code->data[y * width + x] & 1) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
  }
  return image;
}

std::optional<QImage> QrCode::encode(const QByteArray& data) {
  const std::optional<QImage> small = modules(data);
  if (!small) return std::nullopt;
  // Example: a 25-module symbol becomes 250 × 250 px. The fast transformation keeps every module a
  // solid 10 × 10 block.
  QImage large = small->scaled(small->size() * kScale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  if (large.isNull()) return std::nullopt;
  return large;
}

std::optional<QImage> QrCode::forPayload(const tolvek::PairingPayload& payload) {
  const tolvek::Result<std::string> text = payload.qrString();
  // A failed QR string gives no image, and the view then shows its placeholder.
  if (!text) return std::nullopt;
  return encode(QByteArray::fromStdString(*text));
}

}  // namespace kestrune
