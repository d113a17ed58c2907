# Project-wide target helpers: warnings, visibility, no undefined symbols, test registration.

option(QUORVEL_WERROR "Treat warnings as errors (scripts/test turns it on in CI)" OFF)

find_program(QUORVEL_CCACHE ccache)
if(QUORVEL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER "${QUORVEL_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${QUORVEL_CCACHE}")
endif()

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
endfunction()

# quorvel_add_test(<name> PACKAGE <folder> SOURCES ... [LIBS ...] [WIDGETS])
# One GoogleTest executable, Qt offscreen, every test labelled with its package folder.
function(quorvel_add_test name)
  cmake_parse_arguments(ARG "WIDGETS" "PACKAGE" "SOURCES;LIBS" ${ARGN})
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
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      LABELS ${ARG_PACKAGE}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUORVEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      TIMEOUT 300)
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
  set(_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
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
    add_executable(${name}_replay ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/test_support/src/fuzz_replay_main.cpp)
    target_include_directories(${name}_replay PRIVATE ${ARG_INCLUDES})
    target_link_libraries(${name}_replay PRIVATE ${ARG_LIBS})
    quorvel_target_defaults(${name}_replay)
    add_test(NAME ${name}.corpus COMMAND ${name}_replay ${ARG_CORPUS})
    set_tests_properties(${name}.corpus PROPERTIES
      LABELS "${ARG_PACKAGE};fuzz_corpus"
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      TIMEOUT 300)
  endif()
endfunction()
