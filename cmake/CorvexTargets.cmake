# Each folder of src/ is one static library named corvex_<folder>; its sources are
# every .cpp of the folder, so adding a unit means adding files, not editing CMake.
# DEPS lists the lower layers it may use.
function(corvex_module name)
  cmake_parse_arguments(M "" "" "DEPS;EXTRA_SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources AND NOT M_EXTRA_SOURCES)
    # A layer whose units are not written yet still exists for those above it.
    add_library(corvex_${name} INTERFACE)
    target_link_libraries(corvex_${name} INTERFACE ${M_DEPS})
    return()
  endif()
  add_library(corvex_${name} STATIC ${sources} ${M_EXTRA_SOURCES})
  target_include_directories(corvex_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(corvex_${name} PUBLIC ${M_DEPS} PRIVATE corvex_warnings)
endfunction()
