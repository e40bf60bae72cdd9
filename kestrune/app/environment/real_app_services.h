#pragma once
// AppServices for the running host: the application's settings and environment, the Secret
// Service keychain behind the pairing manager, the real host session, the X11 input chain and
// permission checks, logind portable mode, the XDG autostart login item and the file log.
#include <string>

#include "kestrune/app/app_services.h"
#include "kestrune/app/environment/real_host_environment.h"

namespace kestrune {

AppServices makeRealAppServices(QSettings& settings, std::string signalingBaseURL,
                                RealHostEnvironmentOptions hostOptions = {});

}  // namespace kestrune
