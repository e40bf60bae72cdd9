#include "kestrune/system/http_url_setting.h"

#include <QSettings>

namespace kestrune {

std::optional<QUrl> httpUrlSetting(const QSettings& settings, const char* key) {
  const QString text = settings.value(QLatin1String(key)).toString().trimmed();
  if (text.isEmpty()) return std::nullopt;
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
    return std::nullopt;
  return url;
}

}  // namespace kestrune
