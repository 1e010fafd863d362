find_package(Threads REQUIRED)

# GoogleTest: Debian's prebuilt libraries natively; for the Windows cross build the
# sources Debian ships in /usr/src/googletest are compiled with the cross compiler.
if(CMAKE_CROSSCOMPILING)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(CORVEX_GTEST gtest_main gmock)
else()
  find_package(GTest REQUIRED)
  set(CORVEX_GTEST GTest::gtest_main GTest::gmock)
  include(GoogleTest)
endif()

# One test program per folder: every .cpp of tests/<dir> plus tests/support.
# Natively each test case is its own CTest test; under the cross build the
# program runs as one test through the emulator (Wine).
function(corvex_test_dir dir)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name "${dir}_tests")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE corvex_test_support ${T_LIBS} ${CORVEX_GTEST} Threads::Threads
                        corvex_warnings)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
