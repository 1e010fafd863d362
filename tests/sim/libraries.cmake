# The simulated build of the layers (shared by the simulator and the fuzz
# target that runs a pipe on the simulated network): whole engines and
# facades built a second time against a simulated platform layer (sockets,
# poller, clock, secure random bytes, local time, and the engine's ticker).
find_package(Threads REQUIRED)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(src ${PROJECT_SOURCE_DIR}/src)

# The platform layer: the real text, code page, files and message queue; the
# simulated rest (platform/ here) in place of the system's.
file(GLOB sim_platform_sources CONFIGURE_DEPENDS ${src}/platform/*.cpp ${src}/platform/posix/*.cpp)
list(FILTER sim_platform_sources EXCLUDE REGEX "/posix/(clock|random|socket|socket_poller|localtime)\\.cpp$")
file(GLOB sim_platform_own CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/platform/*.cpp)
add_library(corvex_sim_platform STATIC ${sim_platform_sources} ${sim_platform_own}
            ${CMAKE_CURRENT_LIST_DIR}/network.cpp)
target_include_directories(corvex_sim_platform PUBLIC ${src} ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(corvex_sim_platform PUBLIC Threads::Threads PRIVATE corvex_warnings)

# The layers above, from the same sources; the engine's ticker thread is
# replaced by the simulation's (engine/pump.cpp here).
set(below corvex_sim_platform)
foreach(layer foundation crypto compress engine library)
  file(GLOB layer_sources CONFIGURE_DEPENDS ${src}/${layer}/*.cpp)
  if(layer STREQUAL "engine")
    list(FILTER layer_sources EXCLUDE REGEX "/engine/pump\\.cpp$")
    list(APPEND layer_sources ${CMAKE_CURRENT_LIST_DIR}/engine/pump.cpp)
  endif()
  add_library(corvex_sim_${layer} STATIC ${layer_sources})
  target_link_libraries(corvex_sim_${layer} PUBLIC ${below} PRIVATE corvex_warnings)
  if(layer STREQUAL "foundation")
    set(below corvex_sim_foundation)
  elseif(layer STREQUAL "compress")
    set(below corvex_sim_crypto corvex_sim_compress)
  else()
    set(below corvex_sim_${layer})
  endif()
endforeach()
