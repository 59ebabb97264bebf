# Finds every library of the suite once, so that each program's CMakeLists only links targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(PNG REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets DBus Network)
find_package(Qt6 6.4 QUIET COMPONENTS WebEngineWidgets)

pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET libswscale)
pkg_check_modules(AVUTIL REQUIRED IMPORTED_TARGET libavutil)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
# libjpeg itself for the SDK's JPEG slices: Huffman tables made for each slice.
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
pkg_check_modules(AVAHI IMPORTED_TARGET avahi-client)
pkg_check_modules(XCB IMPORTED_TARGET xcb xcb-shm xcb-composite xcb-randr)
pkg_check_modules(AVFORMAT REQUIRED IMPORTED_TARGET libavformat libavcodec)
pkg_check_modules(SRT REQUIRED IMPORTED_TARGET srt)
pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET hidapi-hidraw)

# libsoundio ships no pkg-config file on Debian.
find_path(SOUNDIO_INCLUDE_DIR soundio/soundio.h REQUIRED)
find_library(SOUNDIO_LIBRARY soundio REQUIRED)
add_library(Soundio::soundio UNKNOWN IMPORTED)
set_target_properties(Soundio::soundio PROPERTIES
  IMPORTED_LOCATION ${SOUNDIO_LIBRARY} INTERFACE_INCLUDE_DIRECTORIES ${SOUNDIO_INCLUDE_DIR})

if(RVX_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # X11's keysym names, the independent source that the KVM key tests check against.
  pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
endif()
if(RVX_BUILD_BENCHMARKS)
  find_package(benchmark QUIET)
endif()

function(rvx_feature name found)
  if(${found})
    message(STATUS "  ${name}: found")
  else()
    message(STATUS "  ${name}: not found")
  endif()
endfunction()

function(rvx_print_feature_summary)
  message(STATUS "RVX tools ${PROJECT_VERSION}, features:")
  rvx_feature("Qt WebEngine (Linkconfig window, banner)" Qt6WebEngineWidgets_FOUND)
  rvx_feature("Avahi client (DNS-SD discovery)" AVAHI_FOUND)
  rvx_feature("XCB (Screenfeed, window tests, display latency benchmark)" XCB_FOUND)
  rvx_feature("Google Benchmark" benchmark_FOUND)
endfunction()
