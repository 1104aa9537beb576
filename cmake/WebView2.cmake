# The WebView2 SDK for the Windows window host, from the prefix of
# scripts/windows-deps: the target tarvolin::webview2 (headers, the system
# libraries the host calls, the interface IDs), the loader DLL's path,
# TARVOLIN_WEBVIEW2_LOADER, which goes beside the program, and the folder of
# licences the package ships, TARVOLIN_LICENSES.
#
# The SDK's header declares its interfaces for MSVC's __uuidof; for mingw-w64
# the same IDs are declared again with __CRT_UUID_DECL, read here from the
# header's own MIDL_INTERFACE("...") lines.

# Named in the prefix itself, not searched: a search result would stay in
# the cache when the prefix changes.
set(WEBVIEW2_INCLUDE_DIR "${TARVOLIN_WINDOWS_DEPS}/include")
set(TARVOLIN_WEBVIEW2_LOADER "${TARVOLIN_WINDOWS_DEPS}/bin/WebView2Loader.dll")
set(TARVOLIN_LICENSES "${TARVOLIN_WINDOWS_DEPS}/share/licenses")
foreach(needed "${WEBVIEW2_INCLUDE_DIR}/WebView2.h" "${TARVOLIN_WEBVIEW2_LOADER}" "${TARVOLIN_LICENSES}/webview2")
  if(NOT EXISTS "${needed}")
    message(FATAL_ERROR "${needed} is missing: run scripts/windows-deps and pass its prefix as TARVOLIN_WINDOWS_DEPS")
  endif()
endforeach()

set(generated "${CMAKE_BINARY_DIR}/generated/webview2")
set(uuids "${generated}/webview2_uuids.h")
file(READ "${WEBVIEW2_INCLUDE_DIR}/WebView2.h" header)
string(REGEX MATCHALL "MIDL_INTERFACE\\(\"[0-9a-fA-F-]+\"\\)[ \t\r\n]+[A-Za-z0-9_]+" declarations "${header}")
set(text "// Generated from WebView2.h by cmake/WebView2.cmake.\n#pragma once\n\n")
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE "MIDL_INTERFACE\\(\"([0-9a-fA-F-]+)\"\\)[ \t\r\n]+([A-Za-z0-9_]+)" "\\1;\\2" parts "${declaration}")
  list(GET parts 0 guid)
  list(GET parts 1 name)
  string(REGEX REPLACE "[0-9a-fA-F]" "x" shape "${guid}")
  if(NOT shape STREQUAL "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx")
    message(FATAL_ERROR "WebView2.h: unexpected interface ID ${guid} of ${name}")
  endif()
  # 8-4-4-4-12 hex digits: a long, two shorts and eight bytes.
  string(SUBSTRING "${guid}" 0 8 l)
  string(SUBSTRING "${guid}" 9 4 w1)
  string(SUBSTRING "${guid}" 14 4 w2)
  set(bytes "")
  foreach(at 19 21 24 26 28 30 32 34)
    string(SUBSTRING "${guid}" ${at} 2 byte)
    string(APPEND bytes ", 0x${byte}")
  endforeach()
  string(APPEND text "__CRT_UUID_DECL(${name}, 0x${l}, 0x${w1}, 0x${w2}${bytes})\n")
endforeach()
list(LENGTH declarations count)
if(count LESS 50)
  message(FATAL_ERROR "WebView2.h: only ${count} interface IDs found")
endif()
file(CONFIGURE OUTPUT "${uuids}" CONTENT "${text}")

add_library(tarvolin_webview2 INTERFACE)
target_include_directories(tarvolin_webview2 SYSTEM INTERFACE "${WEBVIEW2_INCLUDE_DIR}" "${generated}")
target_link_libraries(tarvolin_webview2 INTERFACE ole32 shlwapi comdlg32 user32)
add_library(tarvolin::webview2 ALIAS tarvolin_webview2)
