# Every library comes from Debian packages (scripts/install-deps.sh); nothing is downloaded.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network WebSockets DBus Gui Widgets)
find_package(QCoro6 REQUIRED COMPONENTS Core Network WebSockets)
find_package(Qt6Keychain REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(GST REQUIRED IMPORTED_TARGET
  gstreamer-1.0 gstreamer-app-1.0 gstreamer-video-1.0 gstreamer-webrtc-1.0 gstreamer-sdp-1.0 gstreamer-rtp-1.0)
pkg_check_modules(NICE REQUIRED IMPORTED_TARGET nice)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET
  xcb xcb-randr xcb-shm xcb-xtest xcb-xfixes xcb-keysyms xcb-dpms xcb-damage xcb-xkb xkbcommon xkbcommon-x11)
pkg_check_modules(AVAHI REQUIRED IMPORTED_TARGET avahi-client)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)

# libyuv ships no pkg-config file.
find_library(YUV_LIBRARY yuv REQUIRED)
find_path(YUV_INCLUDE_DIR libyuv.h REQUIRED)
add_library(orvane_yuv INTERFACE)
target_link_libraries(orvane_yuv INTERFACE ${YUV_LIBRARY})
target_include_directories(orvane_yuv SYSTEM INTERFACE ${YUV_INCLUDE_DIR})

set(CMAKE_AUTOMOC ON)
