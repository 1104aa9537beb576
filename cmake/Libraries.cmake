# The libraries that Debian packages on Linux and that scripts/windows-deps
# cross-builds for Windows, each behind one target name for the modules:
#   tarvolin::re2      RE2
#   tarvolin::httplib  cpp-httplib with OpenSSL support (browser mode, the
#                      simulated cluster, test peers)
#   tarvolin::webview2 the WebView2 SDK (Windows only; cmake/WebView2.cmake)
#   tarvolin::simdjson simdjson (the model's On-Demand reading of the large
#                      replies); on Windows its single source file, from the
#                      folder of scripts/windows-simdjson, compiled here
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

  # Named in the folder itself, not searched, as the WebView2 SDK is.
  set(TARVOLIN_WINDOWS_SIMDJSON "" CACHE PATH "simdjson's single source, from scripts/windows-simdjson")
  foreach(needed simdjson.h simdjson.cpp LICENSE copyright)
    if(NOT EXISTS "${TARVOLIN_WINDOWS_SIMDJSON}/${needed}")
      message(FATAL_ERROR "${TARVOLIN_WINDOWS_SIMDJSON}/${needed} is missing: run scripts/windows-simdjson "
                          "and pass its folder as TARVOLIN_WINDOWS_SIMDJSON")
    endif()
  endforeach()
  add_library(tarvolin_simdjson STATIC "${TARVOLIN_WINDOWS_SIMDJSON}/simdjson.cpp")
  target_include_directories(tarvolin_simdjson SYSTEM PUBLIC "${TARVOLIN_WINDOWS_SIMDJSON}")
  # No AVX2 or AVX-512 kernels: GCC keeps the stack of 64-bit Windows 16-byte
  # aligned yet may spill 32-byte vectors to it with aligned moves, which
  # faults. The SSE4.2 kernel and the portable one remain.
  target_compile_definitions(tarvolin_simdjson PUBLIC SIMDJSON_IMPLEMENTATION_HASWELL=0
                             SIMDJSON_IMPLEMENTATION_ICELAKE=0)
  # The library's own code is not held to the project's warnings.
  set_source_files_properties("${TARVOLIN_WINDOWS_SIMDJSON}/simdjson.cpp" PROPERTIES COMPILE_OPTIONS "-w")
  add_library(tarvolin::simdjson ALIAS tarvolin_simdjson)
  install(FILES "${TARVOLIN_WINDOWS_SIMDJSON}/LICENSE" "${TARVOLIN_WINDOWS_SIMDJSON}/copyright"
          DESTINATION licenses/simdjson)
else()
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET GLOBAL re2)
  add_library(tarvolin::re2 ALIAS PkgConfig::RE2)
  # Debian ships cpp-httplib compiled; its pkg-config file carries the
  # feature defines its header needs.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  add_library(tarvolin::httplib ALIAS PkgConfig::HTTPLIB)

  find_package(simdjson CONFIG QUIET)
  if(TARGET simdjson::simdjson)
    add_library(tarvolin::simdjson ALIAS simdjson::simdjson)
  else()
    pkg_check_modules(SIMDJSON REQUIRED IMPORTED_TARGET GLOBAL simdjson)
    add_library(tarvolin::simdjson ALIAS PkgConfig::SIMDJSON)
  endif()
endif()
