/*
 * Turns an update-check result into one of four English texts and shows it in a message box that
 * is not modal and deletes itself. The version and download address come from the feed, so the
 * text is shown as plain text and the address only when it is an http or https URL.
 */
#include "kestrune/ui/update_notice.h"

#include <QMessageBox>
#include <QUrl>

#include "kestrune/system/updater.h"

namespace kestrune {

QString UpdateNotice::message(const UpdateCheckResult& result, const QString& currentVersion) {
  using Outcome = UpdateCheckResult::Outcome;
  switch (result.outcome) {
    case Outcome::noFeedConfigured:
      return QStringLiteral("No update feed is configured.");
    case Outcome::upToDate:
      return QStringLiteral("Orvane %1 is the newest version.").arg(currentVersion);
    case Outcome::updateAvailable: {
      // The display version wins; an empty one falls back to the raw version.
      const QString version =
          QString::fromStdString(result.displayVersion.empty() ? result.version : result.displayVersion);
      QString text = QStringLiteral("Orvane %1 is available (you have %2).").arg(version, currentVersion);
      // The address comes from the feed: shown as plain text, and only when it is a web address.
      const QUrl download(QString::fromStdString(result.downloadUrl), QUrl::StrictMode);
      // StrictMode plus the scheme check drops anything that is not a web address, such as a file:
      // URL; the notice then still names the new version.
      if (download.isValid() && (download.scheme() == u"https" || download.scheme() == u"http")) {
        text += QStringLiteral("\n\n") + download.toString();
      }
      return text;
    }
    case Outcome::failed:
      return QStringLiteral("The update check failed: %1").arg(QString::fromStdString(result.error));
  }
  // Reached only for an outcome value outside the enumerators.
  return {};
}

void UpdateNotice::show(const UpdateCheckResult& result, const QString& currentVersion) {
  auto* box =
      new QMessageBox(QMessageBox::Information, QStringLiteral("Orvane"), message(result, currentVersion));
  // Plain text keeps feed strings such as the version or the error from being read as markup.
  box->setTextFormat(Qt::PlainText);
  // With show() the box is not modal and the call returns at once; WA_DeleteOnClose frees the box
  // when the user closes it.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
}

}  // namespace kestrune
