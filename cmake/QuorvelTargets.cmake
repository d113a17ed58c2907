# Project-wide target helpers: warnings, visibility, no undefined symbols, test registration.

option(QUORVEL_WERROR "Treat warnings as errors (scripts/test turns it on in CI)" OFF)

option(QUORVEL_PCH "Precompile the Qt, standard and test headers each target uses" ON)
option(QUORVEL_UNITY_BUILD "Compile each target's sources in batches of QUORVEL_UNITY_BATCH_SIZE" ON)
set(QUORVEL_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
include(QuorvelUnitySkips)
set(QUORVEL_DEBUG_INFO "lines" CACHE STRING
  "Debug information of RelWithDebInfo builds: full, lines (file:line in backtraces) or none")
set_property(CACHE QUORVEL_DEBUG_INFO PROPERTY STRINGS full lines none)
set(QUORVEL_LINKER "auto" CACHE STRING "Linker: auto (mold, then lld, then the compiler's own), default, or a -fuse-ld= name")

find_program(QUORVEL_CCACHE ccache)
if(QUORVEL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # ccache caches compiles that use a precompiled header only with this sloppiness.
  set(_quorvel_launcher "${CMAKE_COMMAND}" -E env
    "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime" "${QUORVEL_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER ${_quorvel_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_quorvel_launcher})
endif()

# Full DWARF makes template-heavy units about a third slower to compile and the objects to link several
# times larger; line tables keep backtraces and sanitizer reports readable.
if(QUORVEL_DEBUG_INFO STREQUAL "lines")
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
elseif(QUORVEL_DEBUG_INFO STREQUAL "none")
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g0>)
elseif(NOT QUORVEL_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "QUORVEL_DEBUG_INFO must be full, lines or none, not '${QUORVEL_DEBUG_INFO}'")
endif()

option(QUORVEL_PACK_RELOCATIONS
  "Pack the programs' relative relocations (DT_RELR): the sanitizer build's have millions, a third of each file" OFF)

# A faster linker where one is installed. Packed relocations need GNU ld: mold 1.10 and lld 14 do not
# write the loader's version requirement for them (or know the option at all).
if(QUORVEL_LINKER STREQUAL "auto" AND QUORVEL_PACK_RELOCATIONS)
  set(_quorvel_linkers bfd)
elseif(QUORVEL_LINKER STREQUAL "auto")
  set(_quorvel_linkers mold lld)
elseif(QUORVEL_LINKER STREQUAL "default")
  set(_quorvel_linkers "")
else()
  set(_quorvel_linkers "${QUORVEL_LINKER}")
endif()
include(CheckLinkerFlag)
foreach(_ld IN LISTS _quorvel_linkers)
  check_linker_flag(CXX "-fuse-ld=${_ld}" QUORVEL_HAVE_LINKER_${_ld})
  if(QUORVEL_HAVE_LINKER_${_ld})
    add_link_options("-fuse-ld=${_ld}")
    set(_quorvel_linker_used "${_ld}")
    message(STATUS "Linking with ${_ld}")
    break()
  endif()
endforeach()
if(QUORVEL_PACK_RELOCATIONS)
  if(DEFINED _quorvel_linker_used AND NOT _quorvel_linker_used STREQUAL "bfd")
    message(FATAL_ERROR "QUORVEL_PACK_RELOCATIONS needs the GNU linker (QUORVEL_LINKER auto or bfd)")
  endif()
  check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" QUORVEL_HAVE_PACKED_RELOCATIONS)
  if(QUORVEL_HAVE_PACKED_RELOCATIONS)
    add_link_options("LINKER:-z,pack-relative-relocs")
  endif()
endif()

# Static libraries list their objects instead of holding copies of them (thin archives): every test
# program links its areas' libraries, and in the sanitizer build the copies take hundreds of megabytes.
foreach(_lang C CXX)
  set(CMAKE_${_lang}_ARCHIVE_CREATE "<CMAKE_AR> qc --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${_lang}_ARCHIVE_APPEND "<CMAKE_AR> q --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# Warnings and the CI -Werror switch for one of our own targets.
function(quorvel_target_defaults target)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wno-missing-field-initializers>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
  if(QUORVEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(_type STREQUAL "SHARED_LIBRARY" OR _type STREQUAL "MODULE_LIBRARY")
    if(NOT QUORVEL_SANITIZE)
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
  # Test sources in one batch share their file-local helpers' scope too: each test file names its own.
  if(QUORVEL_UNITY_BUILD)
    _quorvel_count_units(${target} units)
    get_target_property(_sources ${target} SOURCES)
    foreach(_src IN LISTS _sources)
      cmake_path(ABSOLUTE_PATH _src NORMALIZE OUTPUT_VARIABLE _abs)
      cmake_path(RELATIVE_PATH _abs BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE _rel)
      if(_rel IN_LIST QUORVEL_NO_UNITY_SOURCES)
        set_source_files_properties(${_src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    if(units GREATER 1)
      set_target_properties(${target} PROPERTIES
        UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUORVEL_UNITY_BATCH_SIZE})
      # GCC holds back this warning in a main file only; in a batch every source is an included one.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
      endif()
    endif()
  endif()
  if(QUORVEL_PCH)
    # Links added after this call count too: decide at the end of the configuration.
    # (A deferred call reads variables when it runs, so the name goes in as text.)
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _quorvel_precompile_headers [[${target}]])")
  endif()
endfunction()

# How many C++ sources `target` compiles.
function(_quorvel_count_units target out)
  get_target_property(sources ${target} SOURCES)
  set(units 0)
  foreach(src IN LISTS sources)
    if(src MATCHES "\\.(cpp|cc|cxx)$")
      math(EXPR units "${units} + 1")
    endif()
  endforeach()
  set(${out} ${units} PARENT_SCOPE)
endfunction()

# The targets `target` links, directly or through other targets, as far as they are known.
function(_quorvel_link_closure target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
      set(item "${CMAKE_MATCH_1}")
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    # Imported targets found in a subdirectory are not visible here: keep the name only.
    if(NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(aliased "${item}" ALIASED_TARGET)
    if(aliased)
      list(APPEND queue "${aliased}")
    endif()
    get_target_property(links "${item}" INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND queue ${links})
    endif()
    if(item STREQUAL target)
      get_target_property(links "${item}" LINK_LIBRARIES)
      if(links)
        list(APPEND queue ${links})
      endif()
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# Precompiles the standard, Qt, JSON and test headers that most sources include, as far as the
# target can see them. Targets with a single unit gain nothing from it.
function(_quorvel_precompile_headers target)
  _quorvel_count_units(${target} units)
  get_target_property(unity ${target} UNITY_BUILD)
  if(unity)
    math(EXPR units "(${units} + ${QUORVEL_UNITY_BATCH_SIZE} - 1) / ${QUORVEL_UNITY_BATCH_SIZE}")
  endif()
  if(units LESS 2)
    return()
  endif()
  _quorvel_link_closure(${target} closure)
  set(headers <algorithm> <array> <chrono> <cstdint> <functional> <map> <memory> <optional> <string>
    <utility> <vector>)
  macro(_quorvel_pch_if_linked lib)
    if("${lib}" IN_LIST closure)
      list(APPEND headers ${ARGN})
    endif()
  endmacro()
  _quorvel_pch_if_linked(Qt6::Core <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo>
    <QObject> <QPointer> <QString> <QStringList> <QVariant>)
  _quorvel_pch_if_linked(Qt6::Gui <QColor> <QFont> <QImage> <QPainter> <QPainterPath>)
  _quorvel_pch_if_linked(Qt6::Widgets <QApplication> <QHBoxLayout> <QLabel> <QLineEdit> <QMouseEvent>
    <QScrollArea> <QVBoxLayout> <QWidget>)
  _quorvel_pch_if_linked(Qt6::Test <QTest>)
  _quorvel_pch_if_linked(QCoro6::Core <qcoro/qcorotask.h>)
  _quorvel_pch_if_linked(nlohmann_json::nlohmann_json <nlohmann/json.hpp>)
  _quorvel_pch_if_linked(GTest::gtest <gtest/gtest.h>)
  _quorvel_pch_if_linked(GTest::gmock <gmock/gmock.h>)
  # C++ headers only, should a target ever hold C sources.
  list(TRANSFORM headers REPLACE "^<(.+)>$" "$<$<COMPILE_LANGUAGE:CXX>:<\\1$<ANGLE-R>>")
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# quorvel_add_test(<name> PACKAGE <folder> SOURCES ... [LIBS ...] [WIDGETS] [SANITIZER_ENVIRONMENT ...]
#                  [ENVIRONMENT ...] [TEST_FILTER <filter>] [PROPERTIES ...])
# One GoogleTest executable, Qt offscreen, every test labelled with its package folder, given the source
# tree in QUORVEL_SOURCE_DIR and a time limit of its own (longer in the sanitizer builds, which run the
# same tests several times slower).
# SANITIZER_ENVIRONMENT: environment changes (as ENVIRONMENT_MODIFICATION takes them) for this executable's
# tests in the sanitizer build only.
# ENVIRONMENT: further variables, added to the ones every test gets. TEST_FILTER: which tests are
# discovered. PROPERTIES: further test properties of one value each (a list would be split, see below).
set(QUORVEL_TEST_TIMEOUT 300)
set(QUORVEL_SANITIZED_TEST_TIMEOUT 600)
set(QUORVEL_TEST_ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUORVEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
function(quorvel_add_test name)
  cmake_parse_arguments(ARG "WIDGETS" "PACKAGE;TEST_FILTER" "SOURCES;LIBS;SANITIZER_ENVIRONMENT;ENVIRONMENT;PROPERTIES"
                        ${ARGN})
  if(NOT QUORVEL_BUILD_TESTS)
    return()
  endif()
  if(NOT ARG_PACKAGE)
    message(FATAL_ERROR "quorvel_add_test(${name}) needs PACKAGE")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE quorvel_test_main_widgets)
  else()
    target_link_libraries(${name} PRIVATE quorvel_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  quorvel_target_defaults(${name})
  set(filter "")
  if(ARG_TEST_FILTER)
    set(filter TEST_FILTER "${ARG_TEST_FILTER}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    ${filter}
    PROPERTIES LABELS ${ARG_PACKAGE} ${ARG_PROPERTIES})
  # gtest_discover_tests hands its PROPERTIES on as one flat list, which splits a value that is itself a
  # list (two variables in ENVIRONMENT) and shifts every property after it. So the environment and the
  # time limit go on the discovered tests from a file of our own that ctest reads after the discovery's.
  set(test_list ${name}_TESTS)
  set(environment ${QUORVEL_TEST_ENVIRONMENT} ${ARG_ENVIRONMENT})
  set(timeout ${QUORVEL_TEST_TIMEOUT})
  set(modification "")
  if(QUORVEL_SANITIZE)
    set(timeout ${QUORVEL_SANITIZED_TEST_TIMEOUT})
    if(ARG_SANITIZER_ENVIRONMENT)
      set(modification "\n    ENVIRONMENT_MODIFICATION [==[${ARG_SANITIZER_ENVIRONMENT}]==]")
    endif()
  endif()
  set(properties_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(CONFIGURE OUTPUT "${properties_file}" @ONLY CONTENT [=[
# Written by quorvel_add_test(@name@): what every discovered test of @name@ runs with.
if(@test_list@)
  set_tests_properties(${@test_list@} PROPERTIES
    ENVIRONMENT [==[@environment@]==]
    TIMEOUT @timeout@@modification@)
endif()
]=])
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties_file}")
endfunction()

# quorvel_add_benchmark(<name> SOURCES ... LIBS ...)
# One Google Benchmark executable, built only with QUORVEL_BUILD_BENCHMARKS and the library installed.
function(quorvel_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QUORVEL_BUILD_BENCHMARKS)
    return()
  endif()
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  quorvel_target_defaults(${name})
endfunction()

# quorvel_add_area(<library> [SHARED] [AUTOMOC] SOURCES ... [INCLUDES <include args>] [LINKS <link args>]
#                  [TEST <executable> [WIDGETS] PACKAGE <folder> SOURCES ... [LIBS ...]])
# One area: its library (static unless SHARED) with its include folders and links, given as to
# target_include_directories and target_link_libraries, and the test executable that covers it, which
# links the library and takes the arguments of quorvel_add_test.
function(quorvel_add_area name)
  list(FIND ARGN TEST test_at)
  if(test_at EQUAL -1)
    set(lib_args ${ARGN})
    set(test_args "")
  else()
    list(SUBLIST ARGN 0 ${test_at} lib_args)
    math(EXPR test_at "${test_at} + 1")
    list(SUBLIST ARGN ${test_at} -1 test_args)
  endif()
  cmake_parse_arguments(ARG "SHARED;AUTOMOC" "" "SOURCES;INCLUDES;LINKS" ${lib_args})
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SOURCES)
    message(FATAL_ERROR "quorvel_add_area(${name}): needs SOURCES; not understood: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  if(ARG_AUTOMOC)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  if(ARG_INCLUDES)
    target_include_directories(${name} ${ARG_INCLUDES})
  endif()
  if(ARG_LINKS)
    target_link_libraries(${name} ${ARG_LINKS})
  endif()
  quorvel_target_defaults(${name})

  if(test_args)
    list(POP_FRONT test_args test_name)
    cmake_parse_arguments(TEST_ARG "WIDGETS" "PACKAGE" "SOURCES;LIBS" ${test_args})
    if(TEST_ARG_UNPARSED_ARGUMENTS)
      message(FATAL_ERROR "quorvel_add_area(${name}) TEST ${test_name}: not understood: ${TEST_ARG_UNPARSED_ARGUMENTS}")
    endif()
    if(TEST_ARG_WIDGETS)
      set(widgets WIDGETS)
    else()
      set(widgets "")
    endif()
    quorvel_add_test(${test_name} ${widgets} PACKAGE ${TEST_ARG_PACKAGE}
      SOURCES ${TEST_ARG_SOURCES}
      LIBS ${name} ${TEST_ARG_LIBS})
  endif()
endfunction()

# quorvel_add_fuzzer(<name> PACKAGE <folder> SOURCES ... CORPUS <dir> [LIBS ...] [INCLUDES ...] [INSTRUMENT <libs>])
# One entry point (LLVMFuzzerTestOneInput), two programs:
# - with QUORVEL_BUILD_FUZZERS, the libFuzzer program <name> (clang), stopping at the first undefined behaviour
#   as well as at any memory fault; the INSTRUMENT libraries get coverage and the same sanitizers;
# - with QUORVEL_BUILD_TESTS, <name>_replay, built by the ordinary compiler, which feeds the committed corpus
#   and bounded variations of it to the entry point; ctest runs it as <name>.corpus.
if(QUORVEL_BUILD_FUZZERS AND NOT TARGET quorvel_fuzzers)
  add_custom_target(quorvel_fuzzers)
endif()
function(quorvel_add_fuzzer name)
  cmake_parse_arguments(ARG "" "PACKAGE;CORPUS" "SOURCES;LIBS;INCLUDES;INSTRUMENT" ${ARGN})
  if(NOT ARG_PACKAGE OR NOT ARG_CORPUS)
    message(FATAL_ERROR "quorvel_add_fuzzer(${name}) needs PACKAGE and CORPUS")
  endif()
  # Every undefined behaviour check but the indirect call type check, whose prologue data clang 14 cannot emit
  # for coroutines ("Cannot represent a difference across sections").
  set(_sanitizers -fsanitize=address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined
                  -fno-omit-frame-pointer)
  if(QUORVEL_BUILD_FUZZERS)
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${_sanitizers})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer ${_sanitizers})
    foreach(lib IN LISTS ARG_INSTRUMENT)
      target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link ${_sanitizers})
    endforeach()
    quorvel_target_defaults(${name})
    add_dependencies(quorvel_fuzzers ${name})
  endif()
  if(QUORVEL_BUILD_TESTS)
    add_executable(${name}_replay ${ARG_SOURCES})
    target_include_directories(${name}_replay PRIVATE ${ARG_INCLUDES})
    target_link_libraries(${name}_replay PRIVATE ${ARG_LIBS} quorvel_fuzz_replay_main)
    quorvel_target_defaults(${name}_replay)
    add_test(NAME ${name}.corpus COMMAND ${name}_replay ${ARG_CORPUS})
    set_tests_properties(${name}.corpus PROPERTIES
      LABELS "${ARG_PACKAGE};fuzz_corpus"
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      TIMEOUT 300)
  endif()
endfunction()
