# Checks the layers of the code against the one place they are written down:
# the layout table of README.md (its "May include" column). Fails when a
# source in src/ or tools/ includes a module its row does not allow, when a
# module folder has no row or a row no folder, and when a row allows a module
# that does not stand in a row above it (which keeps the layers free of
# cycles). Includes are recognised by their first path part ("svg/topology.h"
# is of the module svg); an include without a folder is of the file's own.
# Run as: cmake -DROOT=<checkout> -P layering.cmake
cmake_minimum_required(VERSION 3.25)

file(READ ${ROOT}/README.md readme)
# One list element per line; the table's texts may hold semicolons.
string(REPLACE ";" "," readme "${readme}")
string(REPLACE "\n" ";" lines "${readme}")

set(problems "")
set(modules "")  # in row order, bottom up
set(inLayout FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^## ")
    if(line STREQUAL "## Layout")
      set(inLayout TRUE)
    else()
      set(inLayout FALSE)
    endif()
    continue()
  endif()
  if(NOT inLayout OR NOT line MATCHES "^\\| `((src|tools)/[^`]+)` \\|")
    continue()
  endif()
  set(path "${CMAKE_MATCH_1}")
  get_filename_component(name "${path}" NAME)
  # Folder, what lives there, may include: the last of three cells.
  if(NOT line MATCHES "^\\|[^|]*\\|[^|]*\\|([^|]*)\\|$")
    string(APPEND problems "\n  the row of ${path} has no \"May include\" cell")
    continue()
  endif()
  string(REGEX MATCHALL "`[^`]+`" allowed "${CMAKE_MATCH_1}")
  string(REPLACE "`" "" allowed "${allowed}")
  foreach(below IN LISTS allowed)
    if(NOT below IN_LIST modules)
      string(APPEND problems "\n  the row of ${path} allows ${below}, which has no row above it")
    endif()
  endforeach()
  if(NOT EXISTS ${ROOT}/${path})
    string(APPEND problems "\n  the row of ${path} names no file or folder")
  endif()
  list(APPEND modules ${name})
  set(path_${name} ${path})
  set(allowed_${name} ${allowed})
endforeach()
if(NOT modules)
  message(FATAL_ERROR "layering: README.md has no layout table with \"May include\" rows")
endif()

# Every module folder has its row.
file(GLOB folders LIST_DIRECTORIES true ${ROOT}/src/* ${ROOT}/tools/cluster-sim/*)
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY ${folder})
    get_filename_component(name ${folder} NAME)
    file(RELATIVE_PATH shown ${ROOT} ${folder})
    if(NOT name IN_LIST modules OR NOT path_${name} STREQUAL shown)
      string(APPEND problems "\n  ${shown} has no row in the layout table of README.md")
    endif()
  endif()
endforeach()

# Every include of a module is allowed by the including module's row.
foreach(name IN LISTS modules)
  set(path ${path_${name}})
  if(IS_DIRECTORY ${ROOT}/${path})
    file(GLOB_RECURSE sources ${ROOT}/${path}/*.h ${ROOT}/${path}/*.cpp)
  elseif(EXISTS ${ROOT}/${path})
    set(sources ${ROOT}/${path})
  else()
    set(sources "")
  endif()
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" used "${include}")
      if(used IN_LIST modules AND NOT used STREQUAL name AND NOT used IN_LIST allowed_${name})
        file(RELATIVE_PATH shown ${ROOT} ${source})
        string(STRIP "${include}" include)
        list(JOIN allowed_${name} ", " may)
        string(APPEND problems "\n  ${shown}: ${include} (${name} may include: ${may})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "the layers of README.md's layout table do not hold:${problems}")
endif()
