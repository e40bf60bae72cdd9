#pragma once
// Tells the session, once per debounced burst, that the display arrangement changed. The
// session makes one at its first start and keeps it for its whole life.
namespace kestrune {

class ReconfigWatcher {
 public:
  virtual ~ReconfigWatcher() = default;
  // Begins watching; later calls do nothing. The change callback (given to the factory) may
  // then run on any thread.
  virtual void start() = 0;
};

}  // namespace kestrune
