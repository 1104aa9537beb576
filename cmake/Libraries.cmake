# The libraries that Debian packages on Linux and that scripts/windows-deps
# cross-builds for Windows, each behind one target name for the modules:
#   tarvolin::re2      RE2
#   tarvolin::httplib  cpp-httplib with OpenSSL support (browser mode, the
#                      simulated cluster, test peers)
#   tarvolin::webview2 the WebView2 SDK (Windows only; cmake/WebView2.cmake)
if(WIN32)
  # A static OpenSSL needs the system libraries its DLL would have brought.
  set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES
               ws2_32 crypt32 user32 advapi32 bcrypt)
  find_package(re2 CONFIG REQUIRED)
  add_library(tarvolin::re2 ALIAS re2::re2)

  # The single header of the source package, compiled into each user.
  find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
  add_library(tarvolin_httplib INTERFACE)
  target_include_directories(tarvolin_httplib SYSTEM INTERFACE ${HTTPLIB_INCLUDE_DIR})
  target_compile_definitions(tarvolin_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
  target_link_libraries(tarvolin_httplib INTERFACE OpenSSL::SSL OpenSSL::Crypto ws2_32 crypt32)
  add_library(tarvolin::httplib ALIAS tarvolin_httplib)

  include(${CMAKE_CURRENT_LIST_DIR}/WebView2.cmake)
else()
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET GLOBAL re2)
  add_library(tarvolin::re2 ALIAS PkgConfig::RE2)
  # Debian ships cpp-httplib compiled; its pkg-config file carries the
  # feature defines its header needs.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  add_library(tarvolin::httplib ALIAS PkgConfig::HTTPLIB)
endif()
