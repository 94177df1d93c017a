# Helpers shared by every folder.
include(GoogleTest)

# Compiler warnings and the sanitizer set, applied to each of our targets.
function(tavrel_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

if(TAVREL_SANITIZE STREQUAL "asan-ubsan")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(TAVREL_SANITIZE STREQUAL "tsan")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TAVREL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TAVREL_SANITIZE must be empty, asan-ubsan or tsan")
endif()

# tavrel_library(NAME <folder>[_ui] SOURCES ... [LIBS ...] [QT] [SHARED])
# Builds a static library tavrel_<NAME> with the alias tavrel::<NAME>; the
# project root is the include root, so headers are included as "net/X.h".
# SHARED is for libraries that hold process-wide state (the message-box policy,
# the trace sink), which the viewer and the control module must share.
function(tavrel_library)
  cmake_parse_arguments(ARG "QT;SHARED" "NAME" "SOURCES;LIBS" ${ARGN})
  set(target tavrel_${ARG_NAME})
  if(ARG_SHARED)
    add_library(${target} SHARED ${ARG_SOURCES})
  else()
    add_library(${target} STATIC ${ARG_SOURCES})
  endif()
  add_library(tavrel::${ARG_NAME} ALIAS ${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  if(ARG_QT)
    target_link_libraries(${target} PUBLIC Qt6::Widgets)
  else()
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  endif()
  tavrel_target_defaults(${target})
endfunction()

# tavrel_test(NAME <name> SOURCES ... LIBS ... [LABELS ...] [ENV NAME=VALUE ...] [TIMEOUT s] [GUI])
# One GoogleTest executable registered with ctest as one test per case.
# GUI: the suite creates widgets; its main constructs a QApplication
# (tavrel::gui_test_main) and its cases carry the label "gui", to be run under a
# display (xvfb-run). ENV: variables of the suite's own, over those the test run
# sets.
function(tavrel_test)
  cmake_parse_arguments(ARG "GUI" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  if(ARG_GUI)
    set(test_main tavrel::gui_test_main)
    list(APPEND ARG_LABELS gui)
  else()
    set(test_main GTest::gtest_main)
  endif()
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest ${test_main} GTest::gmock)
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  tavrel_target_defaults(${ARG_NAME})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  gtest_discover_tests(${ARG_NAME}
    TEST_LIST ${ARG_NAME}_TESTS
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  # Environment and labels go in a script of their own, read by ctest after the
  # discovered cases: gtest_discover_tests splits a list value in PROPERTIES into
  # separate words and drops an empty one, which shifts the name/value pairs.
  set(environment "TAVREL_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  # No test needs a sound card: SDL's disk driver plays into nothing and finds
  # no microphone, unless a test names files of its own.
  list(APPEND environment "SDL_AUDIODRIVER=disk" "SDL_DISKAUDIOFILE=/dev/null"
    "SDL_DISKAUDIOFILEIN=/nonexistent/tavrel-microphone.raw")
  if(TAVREL_SANITIZE STREQUAL "asan-ubsan")
    list(APPEND environment
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
  endif()
  list(APPEND environment ${ARG_ENV})
  set(properties "ENVIRONMENT [==[${environment}]==]")
  # GUI suites share the one X server of the test run, and some read their
  # pictures back from the screen (OpenGL windows have no other way): one at a
  # time, so that no other suite's window covers theirs.
  if(ARG_GUI)
    string(APPEND properties " RESOURCE_LOCK x-display")
  endif()
  if(ARG_LABELS)
    string(APPEND properties " LABELS [==[${ARG_LABELS}]==]")
  endif()
  set(properties_script ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_properties.cmake)
  file(WRITE ${properties_script}
    "if(${ARG_NAME}_TESTS)\n"
    "  set_tests_properties(\${${ARG_NAME}_TESTS} PROPERTIES ${properties})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_script})
endfunction()
