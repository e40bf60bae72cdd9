/*
 * Forwards every SessionControl call to one HostSession built on the real environment, while a
 * thread started in the constructor runs WebRTCHost::warmUp. Members are initialized in
 * declaration order, so the thread starts before the session is made, and the destructor joins it
 * before the session is destroyed.
 */
#include "kestrune/app/environment/real_host_session.h"

#include "kestrune/media/webrtc_host.h"
#include "kestrune/session/host_session.h"

namespace kestrune {

RealHostSession::RealHostSession(std::shared_ptr<PairingManager> pairing, RealHostEnvironmentOptions options)
    : certificateWarmUp_([] { WebRTCHost::warmUp(); }),
      session_(
          std::make_unique<HostSession>(makeRealHostEnvironment(std::move(pairing), std::move(options)))) {}

RealHostSession::~RealHostSession() {
  // Joined first, because destroying a std::thread that is still joinable calls std::terminate.
  if (certificateWarmUp_.joinable()) certificateWarmUp_.join();
  session_.reset();
}

void RealHostSession::start() { session_->start(); }

void RealHostSession::stop() { session_->stop(); }

void RealHostSession::setOnStatus(std::function<void(SessionStatus)> onStatus) {
  session_->setOnStatus(std::move(onStatus));
}

void RealHostSession::setInputRouter(std::shared_ptr<InputRouting> router) {
  session_->setInputRouter(std::move(router));
}

void RealHostSession::pairingChanged() { session_->pairingChanged(); }

void RealHostSession::destroyVirtualDisplay() { session_->destroyVirtualDisplay(); }

}  // namespace kestrune
