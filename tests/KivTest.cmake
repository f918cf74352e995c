# kiv_test(<name> SOURCES ... LIBS ... [LABELS ...] [ENV ...])
# Builds one GoogleTest program and registers its tests with CTest.
function(kiv_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  kiv_warnings(${name})
  set(props "")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  # A test that runs for minutes starts before the short ones, so that it
  # does not finish alone at the end of a parallel run. Its run time is
  # computation, which a machine shared with other builds stretches several
  # times over, so it gets an hour where other tests get the run's default.
  if("slow" IN_LIST T_LABELS)
    list(APPEND props COST 100 TIMEOUT 3600)
  endif()
  if(T_ENV)
    # The variables reach the program through env(1) as its launcher: test
    # discovery flattens property lists, which would split an ENVIRONMENT of
    # more than one variable.
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR /usr/bin/env ${T_ENV})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
