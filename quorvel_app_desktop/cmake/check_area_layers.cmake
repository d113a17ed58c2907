# Keeps core/ free of include circles: the cloud clients and the helpers include no repository and no
# service, and repositories include no service. Run as: cmake -DCORE_DIR=<src/core> -P check_core_layers.cmake
if(NOT CORE_DIR)
  message(FATAL_ERROR "CORE_DIR is not set")
endif()

set(rules
  "repositories|core/services/"
  "helpers|core/services/"
  "helpers|core/repositories/"
  "cloud|core/services/"
  "cloud|core/repositories/")

set(violations "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 layer)
  list(GET parts 1 forbidden)
  file(GLOB_RECURSE sources "${CORE_DIR}/${layer}/*.h" "${CORE_DIR}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"${forbidden}")
    foreach(line IN LISTS includes)
      file(RELATIVE_PATH name "${CORE_DIR}" "${source}")
      string(STRIP "${line}" line)
      string(APPEND violations "  core/${name}: ${line}\n")
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes against the layers of core/:\n${violations}")
endif()
message(STATUS "core/ layers: no include goes upwards")
