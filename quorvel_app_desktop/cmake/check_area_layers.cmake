# Keeps the areas of the program layered. It fails on
# - an include of another area's folder ("cloud/...") from an area whose library does not link that area,
#   directly or through other areas (LINKS_<area> in LINKS_FILE, written at configure time from the links
#   the build files declare);
# - a source in src/ outside every area's folder;
# - inside an area, an include that goes upwards: the cloud clients (cloud/*) include no repository and no
#   service, repositories include no service, and an area's helpers include none of its repositories or
#   services.
# Run as: cmake -DSRC_DIR=<src> -DLINKS_FILE=<area_links.cmake> -P check_area_layers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SRC_DIR OR NOT LINKS_FILE)
  message(FATAL_ERROR "SRC_DIR and LINKS_FILE must be set")
endif()
include("${LINKS_FILE}")

set(violations "")
set(include_regex "^[ \t]*#[ \t]*include[ \t]+\"([^\"/]+)/[^\"]*\"")

file(GLOB_RECURSE all_sources RELATIVE "${SRC_DIR}" "${SRC_DIR}/*.h" "${SRC_DIR}/*.cpp")
foreach(name IN LISTS all_sources)
  string(REGEX MATCH "^[^/]+" top "${name}")
  if(NOT name MATCHES "/" OR NOT top IN_LIST AREAS)
    string(APPEND violations "  ${name}: not in an area's folder\n")
  endif()
endforeach()

foreach(area IN LISTS AREAS)
  file(GLOB_RECURSE sources "${SRC_DIR}/${area}/*.h" "${SRC_DIR}/${area}/*.cpp")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH name "${SRC_DIR}" "${source}")
    file(STRINGS "${source}" includes REGEX "${include_regex}")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "${include_regex}" line "${line}")
      set(target_area "${CMAKE_MATCH_1}")
      if(target_area IN_LIST AREAS AND NOT target_area STREQUAL area AND NOT target_area IN_LIST LINKS_${area})
        string(STRIP "${line}" line)
        string(APPEND violations "  ${name}: ${line} (${area} does not link ${target_area})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

# Layers inside an area: "<sources>|<forbidden include prefix>"; @ stands for each area's name.
set(rules
  "cloud/*|cloud/repositories/"
  "cloud/*|cloud/services/"
  "cloud/repositories/*|cloud/services/"
  "@/helpers/*|@/services/"
  "@/helpers/*|@/repositories/")
foreach(area IN LISTS AREAS)
  foreach(rule IN LISTS rules)
    string(REPLACE "@" "${area}" rule "${rule}")
    string(REPLACE "|" ";" parts "${rule}")
    list(GET parts 0 layer)
    list(GET parts 1 forbidden)
    if(NOT layer MATCHES "^${area}/")
      continue()
    endif()
    # "cloud/*" is the folder's own files, without its subfolders.
    if(layer MATCHES "/\\*$" AND NOT layer MATCHES "/[^/]+/\\*$")
      file(GLOB sources "${SRC_DIR}/${layer}.h" "${SRC_DIR}/${layer}.cpp")
    else()
      file(GLOB_RECURSE sources "${SRC_DIR}/${layer}.h" "${SRC_DIR}/${layer}.cpp")
    endif()
    foreach(source IN LISTS sources)
      file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"${forbidden}")
      foreach(line IN LISTS includes)
        file(RELATIVE_PATH name "${SRC_DIR}" "${source}")
        string(STRIP "${line}" line)
        string(APPEND violations "  ${name}: ${line} (upwards inside ${area})\n")
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes against the areas' layers:\n${violations}")
endif()
message(STATUS "Areas: every include stays within what the area links, and no include goes upwards")
