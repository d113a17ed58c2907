# GCC 12 mishandles a temporary closure or braced aggregate inside a statement that awaits: one copy's
# destructor runs twice, so a captured or held text loses a reference and is read after it is freed. The
# check fails on a lambda or a non-empty braced temporary in a statement with co_await; name it first
# (a local before the co_await) instead. Run as:
#   cmake "-DROOTS=<dir>|<dir>" -P check_coroutine_temporaries.cmake
if(NOT ROOTS)
  message(FATAL_ERROR "ROOTS is not set")
endif()
string(REPLACE "|" ";" ROOTS "${ROOTS}")

string(ASCII 1 sc)
string(ASCII 2 lb)
string(ASCII 3 rb)
set(violations "")
foreach(root IN LISTS ROOTS)
  file(GLOB_RECURSE sources "${root}/*.h" "${root}/*.cpp")
  foreach(source IN LISTS sources)
    file(READ "${source}" text)
    string(REPLACE "operator co_await" "operator_coawait" text "${text}")
    string(FIND "${text}" "co_await" any)
    if(any EQUAL -1)
      continue()
    endif()
    # Brackets and semicolons mean something to CMake lists: one-character stand-ins first. Comments go
    # (a "//" after a letter or a colon is part of a text, as in "https://").
    string(REPLACE "[" "${lb}" text "${text}")
    string(REPLACE "]" "${rb}" text "${text}")
    string(REPLACE ";" "${sc}" text "${text}")
    string(REGEX REPLACE "(^|[ \t\n])//[^\n]*" "\\1" text "${text}")
    string(REPLACE "\n" " " text "${text}")
    # A block after a condition is not part of the condition's statement.
    string(REGEX REPLACE "\\) *\\{" ")${sc}" text "${text}")
    # A statement that awaits: from the last brace or semicolon before co_await to the next semicolon.
    string(REGEX MATCHALL "[^{}${sc}]*co_await[^${sc}]*" statements "${text}")
    foreach(statement IN LISTS statements)
      set(found "")
      if(statement MATCHES "${lb}[^${rb}]*${rb} *(\\(|\\{|mutable|->)")
        set(found "a lambda")
      elseif(statement MATCHES "[A-Za-z0-9_>] *\\{ *[^} ]" OR statement MATCHES "[(,] *\\{ *[^} ]")
        set(found "a braced temporary")
      endif()
      if(found)
        file(RELATIVE_PATH name "${CMAKE_CURRENT_LIST_DIR}/.." "${source}")
        string(REPLACE "${lb}" "[" statement "${statement}")
        string(REPLACE "${rb}" "]" statement "${statement}")
        string(REGEX REPLACE "  +" " " statement "${statement}")
        string(STRIP "${statement}" statement)
        string(APPEND violations "  ${name}: ${found} in: ${statement}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Temporaries in statements that await (name them first):\n${violations}")
endif()
message(STATUS "No lambda or braced temporary in a statement that awaits")
