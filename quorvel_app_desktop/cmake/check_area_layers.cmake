# Keeps the areas of the program layered, and the packages behind their public headers. Every include (in any
# C++ source or header: .h .hh .hpp .hxx .inl .ipp .tpp .c .cc .cpp .cxx; a directive continued over lines
# with a backslash is read as one line) is judged by the file it names, found the way the compiler finds it:
# a quoted include first beside the including file, then (like an angle-bracket include) from SRC_DIR, then
# in the packages' include folders, so "../../reports/x.h", <reports/x.h> and "reports/x.h" are the same
# include. A name found nowhere is judged as the path it would have under SRC_DIR (a header generated for an
# area's folder); one that leaves SRC_DIR and every package (Qt, the standard library) is nobody's. It fails
# on
# - an include of another area's file from an area whose library does not link that area, directly or
#   through other areas (LINKS_<area> in LINKS_FILE, written at configure time from the links the build
#   files declare);
# - an include of a package's public header (under one of PACKAGE_PUBLIC_<package>) from an area that does
#   not link that package, directly or through other areas (PACKAGE_LINKS_<area>);
# - an include of a package's private header (under PACKAGE_ROOT_<package>, outside every package's public
#   include folders), from any area;
# - an include of the back end's public headers (BACKEND_PACKAGE) from a file not among BACKEND_STARTERS
#   (names relative to SRC_DIR): the program reaches the back end only where it starts it;
# - a source in SRC_DIR outside every area's folder;
# - inside an area, an include that goes upwards: the cloud clients (cloud's own files) include no
#   repository and no service, repositories include no service, and an area's helpers include none of its
#   repositories or services.
# Without PACKAGES in LINKS_FILE only the areas are judged.
# Run as: cmake -DSRC_DIR=<src> -DLINKS_FILE=<area_links.cmake> -P check_area_layers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SRC_DIR OR NOT LINKS_FILE)
  message(FATAL_ERROR "SRC_DIR and LINKS_FILE must be set")
endif()
include("${LINKS_FILE}")
cmake_path(SET SRC_DIR NORMALIZE "${SRC_DIR}")
string(REGEX REPLACE "(.)/+$" "\\1" SRC_DIR "${SRC_DIR}")

set(violations "")
# A blank between the tokens may be a /* comment */ too; what follows the name is not read.
set(blank "([ \t]|/\\*[^*]*\\*/)*")
set(include_regex "\n${blank}#${blank}include${blank}([<\"])([^>\"\n]+)[>\"]")

# The packages' folders, absolute and without a trailing slash, public ones first.
set(package_public_dirs "")
set(package_public_owner "")
set(package_other_dirs "")
set(package_roots "")
set(package_root_owner "")
foreach(package IN LISTS PACKAGES)
  foreach(dir IN LISTS PACKAGE_PUBLIC_${package})
    cmake_path(SET dir NORMALIZE "${dir}")
    string(REGEX REPLACE "(.)/+$" "\\1" dir "${dir}")
    list(APPEND package_public_dirs "${dir}")
    list(APPEND package_public_owner "${package}")
  endforeach()
  foreach(dir IN LISTS PACKAGE_PRIVATE_${package})
    cmake_path(SET dir NORMALIZE "${dir}")
    list(APPEND package_other_dirs "${dir}")
  endforeach()
  cmake_path(SET root NORMALIZE "${PACKAGE_ROOT_${package}}")
  string(REGEX REPLACE "(.)/+$" "\\1" PACKAGE_ROOT_${package} "${root}")
  list(APPEND package_roots "${PACKAGE_ROOT_${package}}")
  list(APPEND package_root_owner "${package}")
endforeach()
list(LENGTH package_roots package_count)
set(package_search_dirs ${package_public_dirs} ${package_other_dirs})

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

# A header outside SRC_DIR: a package's public one needs the package linked (and, for the back end, a
# starter), any other file in a package's folder is private to it. Uses the loop's variables.
macro(_judge_package_include)
  # Whose the file is, looked for once per file: "<package>;public", "<package>;private" or nobody's.
  if(NOT DEFINED "owner_${resolved}")
    set(owner "")
    set(index 0)
    foreach(dir IN LISTS package_public_dirs)
      string(FIND "${resolved}" "${dir}/" at)
      if(at EQUAL 0)
        list(GET package_public_owner ${index} owner)
        list(APPEND owner public)
        break()
      endif()
      math(EXPR index "${index} + 1")
    endforeach()
    if(NOT owner)
      set(index 0)
      foreach(dir IN LISTS package_roots)
        string(FIND "${resolved}" "${dir}/" at)
        if(at EQUAL 0)
          list(GET package_root_owner ${index} owner)
          list(APPEND owner private)
          break()
        endif()
        math(EXPR index "${index} + 1")
      endforeach()
    endif()
    set("owner_${resolved}" "${owner}")
  endif()
  set(owner "${owner_${resolved}}")
  if(owner)
    list(GET owner 1 kind)
    list(GET owner 0 owner)
    cmake_path(GET PACKAGE_ROOT_${owner} PARENT_PATH owner_parent)
    file(RELATIVE_PATH shown "${owner_parent}" "${resolved}")
    set(shown "${line} (${shown})")
    if(kind STREQUAL "private")
      string(APPEND violations "  ${name}: ${shown}: private header of ${owner}\n")
    elseif(NOT owner IN_LIST PACKAGE_LINKS_${area})
      string(APPEND violations "  ${name}: ${shown}: ${area} does not link ${owner}\n")
    elseif(owner STREQUAL BACKEND_PACKAGE AND NOT name IN_LIST BACKEND_STARTERS)
      string(APPEND violations "  ${name}: ${shown}: only the back end's starters include ${owner}\n")
    endif()
  endif()
endmacro()

set(source_globs "")
foreach(extension IN ITEMS h hh hpp hxx inl ipp tpp c cc cpp cxx)
  list(APPEND source_globs "${SRC_DIR}/*.${extension}")
endforeach()
file(GLOB_RECURSE all_sources RELATIVE "${SRC_DIR}" ${source_globs})
list(SORT all_sources)
foreach(name IN LISTS all_sources)
  string(REGEX MATCH "^[^/]+" area "${name}")
  if(NOT name MATCHES "/" OR NOT area IN_LIST AREAS)
    string(APPEND violations "  ${name}: not in an area's folder\n")
    continue()
  endif()
  set(source "${SRC_DIR}/${name}")
  cmake_path(GET source PARENT_PATH folder)
  file(READ "${source}" text)
  if(NOT text MATCHES "include")
    continue()
  endif()
  # Lines joined where a backslash ends one, as the preprocessor joins them before it reads a directive.
  string(FIND "${text}" "\\\n" continued)
  string(FIND "${text}" "\\\r\n" continued_crlf)
  if(continued GREATER -1 OR continued_crlf GREATER -1)
    string(REGEX REPLACE "\\\\\r?\n" "" text "${text}")
  endif()
  string(REGEX MATCHALL "${include_regex}" includes "\n${text}")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "${include_regex}" line "${line}")
    set(delimiter "${CMAKE_MATCH_4}")
    set(path "${CMAKE_MATCH_5}")
    set(resolved "")
    if(delimiter STREQUAL "\"")
      cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${folder}" NORMALIZE OUTPUT_VARIABLE beside)
      if(EXISTS "${beside}" AND NOT IS_DIRECTORY "${beside}")
        set(resolved "${beside}")
      endif()
    endif()
    if(NOT resolved)
      # Found from SRC_DIR or a package's folder: the same for every source, so looked for once.
      if(DEFINED "found_${path}")
        set(resolved "${found_${path}}")
      else()
        cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${SRC_DIR}" NORMALIZE OUTPUT_VARIABLE resolved)
        if(NOT EXISTS "${resolved}")
          foreach(dir IN LISTS package_search_dirs)
            cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${dir}" NORMALIZE OUTPUT_VARIABLE candidate)
            if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
              set(resolved "${candidate}")
              break()
            endif()
          endforeach()
        endif()
        set("found_${path}" "${resolved}")
      endif()
    endif()
    string(STRIP "${line}" line)
    cmake_path(IS_PREFIX SRC_DIR "${resolved}" NORMALIZE inside)
    if(NOT inside)
      if(package_count GREATER 0)
        _judge_package_include()
      endif()
      continue()
    endif()
    file(RELATIVE_PATH target "${SRC_DIR}" "${resolved}")
    if(NOT target MATCHES "/")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" target_area "${target}")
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
if(package_count GREATER 0)
  message(STATUS "Packages: only their public headers are included, by areas that link them")
endif()
