# What `cmake --install` puts where, in components that become the packages:
#   runtime  libcorvex.so.1 and its real file          (Debian: libcorvex1)
#   dev      headers, the libcorvex.so link, the CMake package and corvex.pc
#                                                      (Debian: libcorvex-dev)
#   cli      corvex-cli and corvex-regsvr              (Debian: corvex-cli)
#   demo     corvexdemo, when it is built              (Debian: corvexdemo)
# On Windows everything a user needs lies flat in one folder (the zip):
# corvex.dll, corvex.tlb, the programs and a README on registering.

if(WIN32)
  # The DLL alone: hosts reach a COM server through the registry, never by
  # linking its import library, which stays out of the zip.
  install(TARGETS corvex RUNTIME DESTINATION . COMPONENT runtime
          ARCHIVE DESTINATION lib COMPONENT import-library EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_BINARY_DIR}/src/automation/socket_library.tlb DESTINATION . RENAME corvex.tlb
          COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt DESTINATION . COMPONENT runtime)
  install(TARGETS corvex-cli RUNTIME DESTINATION . COMPONENT cli)
  if(TARGET corvexdemo)
    install(TARGETS corvexdemo RUNTIME DESTINATION . COMPONENT demo)
  endif()
  return()
endif()

install(TARGETS corvex EXPORT corvexTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
# Only the headers a host needs; everything under src/ stays private.
install(FILES ${PROJECT_SOURCE_DIR}/include/corvex/com.h ${PROJECT_SOURCE_DIR}/include/corvex/socket_library.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/corvex COMPONENT dev)
install(TARGETS corvex-cli corvex-regsvr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
if(TARGET corvexdemo)
  install(TARGETS corvexdemo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT demo)
endif()

# The CMake package: find_package(corvex) gives the imported target corvex::corvex.
include(CMakePackageConfigHelpers)
set(corvex_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/corvex)
install(EXPORT corvexTargets NAMESPACE corvex:: DESTINATION ${corvex_cmake_dir} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/corvexConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/packaging/corvexConfig.cmake
                              INSTALL_DESTINATION ${corvex_cmake_dir})
# Before 1.0 a minor release may change the interface, so only the same minor
# version satisfies a request; from 1.0 on, the same major version does.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(corvex_compatibility SameMinorVersion)
else()
  set(corvex_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/corvexConfigVersion.cmake
                                 COMPATIBILITY ${corvex_compatibility})
install(FILES ${PROJECT_BINARY_DIR}/packaging/corvexConfig.cmake ${PROJECT_BINARY_DIR}/packaging/corvexConfigVersion.cmake
        DESTINATION ${corvex_cmake_dir} COMPONENT dev)

# corvex.pc names absolute folders, and the prefix is known only when
# installing (`cmake --install --prefix`, or /usr when CPack builds packages):
# the file is written then, from a template whose other values are filled now.
set(CORVEX_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")  # left for the install step to fill
configure_file(${PROJECT_SOURCE_DIR}/packaging/corvex.pc.in ${PROJECT_BINARY_DIR}/packaging/corvex.pc.in @ONLY)
install(CODE "configure_file(\"${PROJECT_BINARY_DIR}/packaging/corvex.pc.in\" \"${PROJECT_BINARY_DIR}/packaging/pc/corvex.pc\" @ONLY)
file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE FILES \"${PROJECT_BINARY_DIR}/packaging/pc/corvex.pc\")"
        COMPONENT dev)
