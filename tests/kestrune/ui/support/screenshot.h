#pragma once
// Saves a widget's picture as a test artefact: $ORVANE_UI_SCREENSHOT_DIR/<name>.png (the build
// sets it to <build>/test-artefacts/ui), else ./ui-screenshots/<name>.png.
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace uitest {

inline QString screenshotDir() {
  QString dir = qEnvironmentVariable("ORVANE_UI_SCREENSHOT_DIR");
  if (dir.isEmpty()) dir = QDir::current().filePath(QStringLiteral("ui-screenshots"));
  QDir().mkpath(dir);
  return dir;
}

// The saved file's path; empty when it could not be written.
inline QString saveScreenshot(QWidget& widget, const QString& name) {
  const QString path = QDir(screenshotDir()).filePath(name + QStringLiteral(".png"));
  return widget.grab().save(path) ? path : QString();
}

}  // namespace uitest
