# add_velto_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l1] [TIMEOUT s])
# One GoogleTest executable, registered with CTest as a whole (each executable is one CTest test,
# so the suite starts fast and a fixture's server is started once per file).
function(add_velto_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  # While a test is being written its fragment may name files that do not exist yet; that must not
  # break everyone else's build. CI builds with VELTO_WERROR, where it is an error.
  foreach(src IN LISTS T_SOURCES)
    if(NOT EXISTS "${src}")
      if(VELTO_WERROR)
        message(FATAL_ERROR "${name}: missing source ${src}")
      endif()
      message(WARNING "${name}: skipped, missing source ${src}")
      return()
    endif()
  endforeach()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  velto_target_defaults(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELTO_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
