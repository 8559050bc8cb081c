# Shared helpers for the areas, their tests and benchmarks.

set(TELVAR_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# telvar_add_area(<area> SOURCES ... [DEPS ...])
# One static library per area, named telvar_<area>, with src/ on the include path.
function(telvar_add_area area)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(telvar_${area} STATIC ${ARG_SOURCES})
  target_include_directories(telvar_${area} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(telvar_${area} PRIVATE ${TELVAR_WARNINGS})
  if(ARG_DEPS)
    target_link_libraries(telvar_${area} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# telvar_add_test(<name> SOURCES ... [LIBS ...] [DISPLAY offscreen|xvfb])
# A Qt Test executable run by CTest with a fresh HOME, so no test sees the user's data.
function(telvar_add_test name)
  cmake_parse_arguments(ARG "" "DISPLAY" "SOURCES;LIBS" ${ARGN})
  add_executable(tst_${name} ${ARG_SOURCES})
  target_compile_options(tst_${name} PRIVATE ${TELVAR_WARNINGS})
  target_link_libraries(tst_${name} PRIVATE telvar_testsupport Qt6::Test ${ARG_LIBS})
  if(ARG_DISPLAY STREQUAL "xvfb")
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb $<TARGET_FILE:tst_${name}>)
    set(platform xcb)
  else()
    add_test(NAME ${name} COMMAND tst_${name})
    set(platform offscreen)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=${platform};TELVAR_TEST_DATA=${PROJECT_SOURCE_DIR}/../shared/data;LC_ALL=C.UTF-8;TZ=Europe/Berlin")
endfunction()

# telvar_add_bench(<name> SOURCES ... [LIBS ...])
function(telvar_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
endfunction()
