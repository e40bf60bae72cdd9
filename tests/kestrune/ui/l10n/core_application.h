#pragma once
// Qt's translators live on the application object; one per test process, kept to its end.
#include "support/core_application.h"

namespace testsupport {

inline QCoreApplication& coreApplication() { return ensureCoreApplication("l10n-test"); }

}  // namespace testsupport
