#pragma once
// Internal to the protocol kit: bytes from the kernel's secure random source, for nonces and
// secrets. There is no weaker fallback: if the source fails the process aborts.
#include <QByteArray>

namespace tolvek {

QByteArray secureRandomBytes(int count);

}  // namespace tolvek
