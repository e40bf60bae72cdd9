#pragma once
// Reads an address setting that the host may fetch from or post to: only an absolute http or
// https URL with a host counts (the network manager would also open file: and data: URLs).
#include <QUrl>
#include <optional>

class QSettings;

namespace kestrune {

std::optional<QUrl> httpUrlSetting(const QSettings& settings, const char* key);

}  // namespace kestrune
