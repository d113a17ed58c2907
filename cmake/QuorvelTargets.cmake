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
