/*
 * Builds the keychain service name from the logging subsystem identifier.
 */
#include "kestrune/pairing/keychain.h"

#include "tolvek/log/tvk_log.h"

namespace kestrune {

std::string Keychain::serviceName() { return std::string(tolvek::TVKLog::subsystem) + ".account"; }

}  // namespace kestrune
