# CPack: Debian packages on Linux (`cpack -G DEB` in the build folder), one zip
# on Windows (`cpack -G ZIP` in the cross build). The components come from
# CorvexInstall.cmake.
set(CORVEX_PACKAGE_MAINTAINER "corvex maintainers <maintainers@corvex.example>"
    CACHE STRING "Maintainer named in the Debian packages")

set(CPACK_PACKAGE_NAME corvex)
set(CPACK_PACKAGE_VENDOR "the corvex authors")
set(CPACK_PACKAGE_CONTACT "${CORVEX_PACKAGE_MAINTAINER}")
# Packages carry no debugging sections; the build folder keeps them.
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME corvex-${PROJECT_VERSION}-windows-x64)
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev cli)
if(TARGET corvexdemo)
  list(APPEND CPACK_COMPONENTS_ALL demo)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(deb_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies on system libraries come from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Each component's description below starts with its own one-line synopsis;
# CPACK_PACKAGE_DESCRIPTION_SUMMARY stays unset, or CPack would put it first.

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libcorvex${CORVEX_SOVERSION})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# A shlibs file lets packages built against libcorvex1 depend on it through
# dpkg-shlibdeps; the soname, not the version, marks an incompatible change.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The loader's cache is refreshed through dpkg's ldconfig trigger.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "secure peer-to-peer messaging library
corvex opens sessions between two hosts over TCP (directly or through a SOCKS
proxy), agrees on a security mode (plain, a shared secret with AES-128, or RSA
key pairs), signs users in with a password that never crosses the wire and
exchanges packets of typed fields.
.
This package holds the shared library: the automation object SocketLibrary
behind a small COM stand-in with the binary layouts of Windows COM.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libcorvex-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libcorvex${CORVEX_SOVERSION} (= ${deb_version})")
# Hosts create the object only after corvex-regsvr has registered the library.
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS corvex-cli)
set(CPACK_COMPONENT_DEV_DESCRIPTION "secure peer-to-peer messaging library - development files
The headers of the SocketLibrary automation interface and of the COM stand-in
(corvex/socket_library.h, corvex/com.h), the libcorvex.so link, the CMake
package (find_package(corvex) gives corvex::corvex) and corvex.pc for
pkg-config.")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME corvex-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION net)
set(CPACK_COMPONENT_CLI_DESCRIPTION "secure peer-to-peer messaging - command-line peer
corvex-cli listens for or opens corvex sessions, signs users in, exchanges chat
lines and files, generates key pairs, takes fingerprints and compresses data;
it suits scripts and servers.
.
corvex-regsvr registers an in-process server such as libcorvex.so for the
current user, so that hosts can create its objects.")

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME corvexdemo)
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION net)
# The demo reaches the library through the stand-in that libcorvex.so exports;
# dpkg-shlibdeps adds Qt, libsodium and libsecret from the program itself, and
# finds libcorvex.so.1 in the build folder (it is in no installed package).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src/automation)
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "libcorvex${CORVEX_SOVERSION} (= ${deb_version})")
set(CPACK_COMPONENT_DEMO_DESCRIPTION "secure peer-to-peer messaging - demonstration program
corvexdemo is a desktop program (Qt 6) that chats and sends files over corvex
sessions, with users, passwords and key pairs managed in its settings.")

# Debian wants the copyright and a changelog (compressed the way it checks) in
# every package's documentation folder.
find_program(CORVEX_GZIP gzip REQUIRED)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(deb_package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(doc ${PROJECT_BINARY_DIR}/packaging/debian/${deb_package})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${doc}/changelog.Debian @ONLY)
  execute_process(COMMAND ${CORVEX_GZIP} -9nf ${doc}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${doc}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${deb_package} COMPONENT ${component})
endforeach()

include(CPack)
