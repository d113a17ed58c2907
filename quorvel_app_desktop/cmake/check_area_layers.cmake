# Keeps the areas of the program layered. Every include is judged by the file it names, found the way the
# compiler finds it: a quoted include first beside the including file, then (like an angle-bracket
# include) from SRC_DIR, so "../../reports/x.h", <reports/x.h> and "reports/x.h" are the same include. A
# name that is no file under SRC_DIR is judged as the path it would have there (a header generated for an
# area's folder); one that leaves SRC_DIR (Qt, the standard library, other packages) is no area's. It fails on
# - an include of another area's file from an area whose library does not link that area, directly or
#   through other areas (LINKS_<area> in LINKS_FILE, written at configure time from the links the build
#   files declare);
# - a source in SRC_DIR outside every area's folder;
# - inside an area, an include that goes upwards: the cloud clients (cloud's own files) include no
#   repository and no service, repositories include no service, and an area's helpers include none of its
#   repositories or services.
# Run as: cmake -DSRC_DIR=<src> -DLINKS_FILE=<area_links.cmake> -P check_area_layers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SRC_DIR OR NOT LINKS_FILE)
  message(FATAL_ERROR "SRC_DIR and LINKS_FILE must be set")
endif()
include("${LINKS_FILE}")
cmake_path(SET SRC_DIR NORMALIZE "${SRC_DIR}")
string(REGEX REPLACE "(.)/+$" "\\1" SRC_DIR "${SRC_DIR}")

set(violations "")
set(include_regex "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")

# Layers inside an area, as pairs "<sources of the layer>" "<what they may not include>" (regular
# expressions on names relative to SRC_DIR); @ stands for the including file's area.
set(rules
  "^cloud/[^/]+$" "^cloud/repositories/"
  "^cloud/[^/]+$" "^cloud/services/"
  "^cloud/repositories/" "^cloud/services/"
  "^@/helpers/" "^@/services/"
  "^@/helpers/" "^@/repositories/")
list(LENGTH rules rule_count)
math(EXPR last_rule "${rule_count} - 2")

file(GLOB_RECURSE all_sources RELATIVE "${SRC_DIR}" "${SRC_DIR}/*.h" "${SRC_DIR}/*.cpp")
list(SORT all_sources)
foreach(name IN LISTS all_sources)
  string(REGEX MATCH "^[^/]+" area "${name}")
  if(NOT name MATCHES "/" OR NOT area IN_LIST AREAS)
    string(APPEND violations "  ${name}: not in an area's folder\n")
    continue()
  endif()
  set(source "${SRC_DIR}/${name}")
  cmake_path(GET source PARENT_PATH folder)
  file(STRINGS "${source}" includes REGEX "${include_regex}")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "${include_regex}" line "${line}")
    set(delimiter "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
    set(resolved "")
    if(delimiter STREQUAL "\"")
      cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${folder}" NORMALIZE OUTPUT_VARIABLE beside)
      if(EXISTS "${beside}" AND NOT IS_DIRECTORY "${beside}")
        set(resolved "${beside}")
      endif()
    endif()
    if(NOT resolved)
      cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${SRC_DIR}" NORMALIZE OUTPUT_VARIABLE resolved)
    endif()
    cmake_path(IS_PREFIX SRC_DIR "${resolved}" NORMALIZE inside)
    if(NOT inside)
      continue()
    endif()
    file(RELATIVE_PATH target "${SRC_DIR}" "${resolved}")
    if(NOT target MATCHES "/")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" target_area "${target}")
    string(STRIP "${line}" line)
    if(NOT path STREQUAL target)
      set(line "${line} (${target})")
    endif()
    if(NOT target_area STREQUAL area)
      if(target_area IN_LIST AREAS AND NOT target_area IN_LIST LINKS_${area})
        string(APPEND violations "  ${name}: ${line}: ${area} does not link ${target_area}\n")
      endif()
      continue()
    endif()
    foreach(at RANGE 0 ${last_rule} 2)
      math(EXPR next "${at} + 1")
      list(GET rules ${at} layer)
      list(GET rules ${next} forbidden)
      string(REPLACE "@" "${area}" layer "${layer}")
      string(REPLACE "@" "${area}" forbidden "${forbidden}")
      if(name MATCHES "${layer}" AND target MATCHES "${forbidden}")
        string(APPEND violations "  ${name}: ${line}: upwards inside ${area}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes against the areas' layers:\n${violations}")
endif()
message(STATUS "Areas: every include stays within what the area links, and no include goes upwards")
