# Fails when the sources use a standard facility whose waits can hang on the
# Windows build. libstdc++ 12 without futexes (mingw-w64) builds the waits of
# these on an atomic wait that can miss its wakeup; base/stop.h and
# base/mutex.h stand in for them.
# Run as: cmake -DROOT=<checkout> -P source_rules.cmake
set(forbidden
  "std::stop_token" "std::stop_source" "std::stop_callback" "condition_variable_any"
  "std::latch" "std::barrier" "counting_semaphore" "binary_semaphore")
file(GLOB_RECURSE sources
  ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp
  ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp ${ROOT}/bench/*.cpp ${ROOT}/fuzz/*.cpp)
set(found "")
foreach(source IN LISTS sources)
  file(READ ${source} text)
  foreach(name IN LISTS forbidden)
    string(FIND "${text}" "${name}" at)
    if(NOT at EQUAL -1)
      file(RELATIVE_PATH shown ${ROOT} ${source})
      string(APPEND found "\n  ${shown}: ${name}")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "use base/stop.h or base/mutex.h instead of:${found}")
endif()
