#pragma once
// The application's host session on the real environment. It also makes the process's DTLS
// certificate in the background at start-up, so the first viewer's offer does not wait for it.
#include <memory>
#include <thread>

#include "kestrune/app/environment/real_host_environment.h"
#include "kestrune/app/session_control.h"

namespace kestrune {

class HostSession;

class RealHostSession final : public SessionControl {
 public:
  RealHostSession(std::shared_ptr<PairingManager> pairing, RealHostEnvironmentOptions options);
  // Waits for the certificate, then ends the session (peer torn down, virtual display removed).
  ~RealHostSession() override;

  void start() override;
  void stop() override;
  void setOnStatus(std::function<void(SessionStatus)> onStatus) override;
  void setInputRouter(std::shared_ptr<InputRouting> router) override;
  void pairingChanged() override;
  void destroyVirtualDisplay() override;

 private:
  std::thread certificateWarmUp_;
  std::unique_ptr<HostSession> session_;
};

}  // namespace kestrune
