# Fails when the sources use a standard facility whose waits can hang on the
# Windows build. libstdc++ 12 without futexes (mingw-w64) builds the waits of
# these on an atomic wait that can miss its wakeup; base/stop.h and
# base/mutex.h stand in for them.
# Fails too on a thread_local whose type is not asserted, on the line before
# it, to be trivially destructible: the MinGW runtime frees a thread's
# thread_local storage before it runs the destructors of the objects in it,
# so such a destructor reads freed memory when the thread ends.
# Run as: cmake -DROOT=<checkout> -P source_rules.cmake
set(forbidden
  "std::stop_token" "std::stop_source" "std::stop_callback" "condition_variable_any"
  "std::latch" "std::barrier" "counting_semaphore" "binary_semaphore")
file(GLOB_RECURSE sources
  ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp
  ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp ${ROOT}/bench/*.cpp ${ROOT}/fuzz/*.cpp)
set(found "")
set(unchecked "")
foreach(source IN LISTS sources)
  file(READ ${source} text)
  # Matches as list elements: no semicolons in them.
  string(REPLACE ";" "," flat "${text}")
  string(REGEX MATCHALL "\n[ \t]*(static )?thread_local " declared "${flat}")
  string(REGEX MATCHALL "static_assert\\(std::is_trivially_destructible_v<[^\n]*\\),[ \t]*\n[ \t]*(static )?thread_local "
         asserted "${flat}")
  list(LENGTH declared declaredCount)
  list(LENGTH asserted assertedCount)
  if(NOT declaredCount EQUAL assertedCount)
    file(RELATIVE_PATH shown ${ROOT} ${source})
    string(APPEND unchecked "\n  ${shown}")
  endif()
  foreach(name IN LISTS forbidden)
    string(FIND "${text}" "${name}" at)
    if(NOT at EQUAL -1)
      file(RELATIVE_PATH shown ${ROOT} ${source})
      string(APPEND found "\n  ${shown}: ${name}")
    endif()
  endforeach()
endforeach()
if(unchecked)
  message(FATAL_ERROR "a thread_local must be of a trivially destructible type, asserted on the line "
                      "before it (static_assert(std::is_trivially_destructible_v<...>)):${unchecked}")
endif()
if(found)
  message(FATAL_ERROR "use base/stop.h or base/mutex.h instead of:${found}")
endif()
