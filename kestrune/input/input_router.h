#pragma once
// Bounds and decodes each "input" data-channel message and performs its one action: pointer,
// wheel, key or text input through the injector, a display switch, or a clipboard exchange.
#include <memory>

#include "kestrune/input/input_routing.h"

class QLoggingCategory;

namespace kestrune {

class ClipboardBridge;
class InputInjector;

class InputRouter final : public InputRouting {
 public:
  static constexpr qsizetype kMaxMessageBytes = 65536;

  InputRouter(std::shared_ptr<InputInjector> injector, std::shared_ptr<ClipboardBridge> clipboard);
  ~InputRouter() override;

  // Runs on the calling thread (which needs a Qt event loop) up to the first wait; input events
  // are posted from the injector's thread in the order the messages were handed in.
  QCoro::Task<> handle(QByteArray data, InputContext context) override;
  void dropInputFrom(uint64_t origin) override;

 private:
  const QLoggingCategory& log_;
  std::shared_ptr<InputInjector> injector_;
  std::shared_ptr<ClipboardBridge> clipboard_;
};

}  // namespace kestrune
