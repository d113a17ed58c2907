# Translations: the typed accessor t() generated from one text table per locale (en is the base).
set(QUORVEL_I18N_GEN_DIR "${CMAKE_CURRENT_BINARY_DIR}/i18n_generated")
set(QUORVEL_I18N_TABLES
  "${CMAKE_CURRENT_LIST_DIR}/strings_en.txt"
  "${CMAKE_CURRENT_LIST_DIR}/strings_br.txt"
  "${CMAKE_CURRENT_LIST_DIR}/strings_es.txt")

add_custom_command(
  OUTPUT "${QUORVEL_I18N_GEN_DIR}/i18n/translations_generated.h"
         "${QUORVEL_I18N_GEN_DIR}/i18n/translations_generated.cpp"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${QUORVEL_I18N_GEN_DIR}/i18n"
  COMMAND quorvel_i18n_generator
          "${QUORVEL_I18N_GEN_DIR}/i18n/translations_generated.h"
          "${QUORVEL_I18N_GEN_DIR}/i18n/translations_generated.cpp"
          "en=${CMAKE_CURRENT_LIST_DIR}/strings_en.txt"
          "br=${CMAKE_CURRENT_LIST_DIR}/strings_br.txt"
          "es=${CMAKE_CURRENT_LIST_DIR}/strings_es.txt"
  DEPENDS quorvel_i18n_generator ${QUORVEL_I18N_TABLES}
  COMMENT "Generating the translation accessor"
  VERBATIM)

# The generated file is data and list builders run once; optimizing those long functions takes half a
# minute of the build.
set_source_files_properties("${QUORVEL_I18N_GEN_DIR}/i18n/translations_generated.cpp" PROPERTIES
  COMPILE_OPTIONS -O0 SKIP_UNITY_BUILD_INCLUSION ON)
quorvel_add_area(quorvel_i18n AUTOMOC
  SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/app_locale.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_locale.h
  ${CMAKE_CURRENT_LIST_DIR}/locale_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locale_settings.h
  ${CMAKE_CURRENT_LIST_DIR}/translation_provider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/translation_provider.h
  ${CMAKE_CURRENT_LIST_DIR}/translation_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/translation_support.h
  ${CMAKE_CURRENT_LIST_DIR}/translations.h
  "${QUORVEL_I18N_GEN_DIR}/i18n/translations_generated.h"
  "${QUORVEL_I18N_GEN_DIR}/i18n/translations_generated.cpp"
  INCLUDES PUBLIC "${QUORVEL_APP_DIR}/src" "${QUORVEL_I18N_GEN_DIR}"
  LINKS PUBLIC Qt6::Core
  TEST quorvel_app_i18n_tests PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/i18n/translations_test.cpp
    ${QUORVEL_APP_DIR}/tests/i18n/locale_settings_test.cpp
    ${QUORVEL_APP_DIR}/tests/i18n/table_completeness_test.cpp
  LIBS Qt6::Test)
if(TARGET quorvel_app_i18n_tests)
  target_compile_definitions(quorvel_app_i18n_tests PRIVATE
    QUORVEL_I18N_GENERATOR="$<TARGET_FILE:quorvel_i18n_generator>")
  add_dependencies(quorvel_app_i18n_tests quorvel_i18n_generator)
endif()

# Leaving out a template's argument must fail to compile: build a file that does so and expect the
# compiler's complaint about the argument struct.
if(QUORVEL_BUILD_TESTS)
  add_library(quorvel_i18n_missing_argument_check OBJECT EXCLUDE_FROM_ALL
    ${QUORVEL_APP_DIR}/tests/i18n/missing_argument_check.cpp)
  target_link_libraries(quorvel_i18n_missing_argument_check PRIVATE quorvel_i18n)
  add_test(NAME quorvel_i18n_missing_argument_does_not_compile
    COMMAND ${CMAKE_COMMAND} --build "${CMAKE_BINARY_DIR}" --target quorvel_i18n_missing_argument_check)
  set_tests_properties(quorvel_i18n_missing_argument_does_not_compile PROPERTIES
    LABELS quorvel_app_desktop
    PASS_REGULAR_EXPRESSION "StepArgs"
    TIMEOUT 300)
endif()
