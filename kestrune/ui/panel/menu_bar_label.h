#pragma once
// The tray icon: the monochrome host icon while both permissions are granted (full strength with
// remote connection on, faded to 0.45 with it off), otherwise the orange warning triangle.
#include <QColor>
#include <QIcon>

namespace kestrune {

class AppState;

class MenuBarLabel {
 public:
  MenuBarLabel() = delete;

  enum class Kind { host, warning };
  struct Look {
    Kind kind = Kind::host;
    qreal opacity = 1.0;
    bool operator==(const Look&) const = default;
  };

  static constexpr qreal kDisabledOpacity = 0.45;
  // The warning icon's accessible description.
  static constexpr const char* kWarningDescription = "権限警告";

  static Look look(bool hasScreenRecording, bool hasAccessibility, bool enabled);
  static Look look(const AppState& state);

  // Built once: the resources ":/orvane/ventoro-menubar-16.png" and "-32.png", each if it loads,
  // else the painted host symbol. Black on transparent: only its shape counts (see icon()).
  static const QIcon& hostIcon();
  // Built once: the filled triangle in orange, never tinted.
  static const QIcon& warningIcon();

  // The icon for `look`: the host shape in `tint` at the look's opacity, or the warning icon.
  static QIcon icon(const Look& look, const QColor& tint);
};

}  // namespace kestrune
