#pragma once
// QtKeychain answers through the event loop, which needs an application object; one per process.
#include "support/core_application.h"
