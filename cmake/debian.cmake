# The Debian packages: `cmake --build build --target deb` makes in <build>/deb
#   morvek                 the host programs and their manual pages
#   libmorvek-profile1     the shared profile library (the runtime)
#   libmorvek-profile-dev  its header, the archive, the CMake package and the
#                          pkg-config file
#   morvek-dos             the DOS package, MORVEK.ZIP and MORVEK.IMG, under
#                          /usr/share/morvek-dos (made where the DOS build and
#                          the package's tools are)
# with CPack's DEB generator, from the components of the install rules
# (cmake/install.cmake). The version is PROJECT_VERSION; the packages install
# under /usr. tests/install/debian_lint.sh checks them with lintian.
set(MORVEK_DEBIAN_MAINTAINER "morvek developers <morvek@example.org>" CACHE STRING
    "The Maintainer of the Debian packages: a name and an address")
set(MORVEK_DEBIAN_DIR ${CMAKE_BINARY_DIR}/debian)
string(TIMESTAMP MORVEK_DEBIAN_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP MORVEK_COPYRIGHT_YEAR "%Y" UTC)
configure_file(${CMAKE_SOURCE_DIR}/package/debian/copyright.in ${MORVEK_DEBIAN_DIR}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/package/debian/changelog.in ${MORVEK_DEBIAN_DIR}/changelog @ONLY)

# Each package's copyright and changelog, in /usr/share/doc/PACKAGE (the
# changelog compressed there by cmake/debian_stage.cmake, with the manual
# pages): part of the packages only, not of a plain `cmake --install`.
set(MORVEK_DEBIAN_PACKAGES programs morvek runtime libmorvek-profile1
                           development libmorvek-profile-dev dos morvek-dos)
set(MORVEK_DEBIAN_COMPONENTS programs runtime development)
if(MORVEK_DOS_PACKAGE_INSTALLED)
  list(APPEND MORVEK_DEBIAN_COMPONENTS dos)
endif()
foreach(component IN LISTS MORVEK_DEBIAN_COMPONENTS)
  list(FIND MORVEK_DEBIAN_PACKAGES ${component} at)
  math(EXPR at "${at} + 1")
  list(GET MORVEK_DEBIAN_PACKAGES ${at} package)
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${COMPONENT}_FILE_NAME DEB-DEFAULT)
  install(FILES ${MORVEK_DEBIAN_DIR}/copyright ${MORVEK_DEBIAN_DIR}/changelog
          DESTINATION share/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MORVEK_DEBIAN_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/deb)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${MORVEK_DEBIAN_COMPONENTS})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MORVEK_DEBIAN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file for the package with the shared library (the only one that
# has one); its programs need this version or a later one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian_stage.cmake)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "DOS tools of a network software package, for DOS trees on Linux
kitlevel records a kit's version level in the package profile MORVEK.INI,
lodrant installs a packed file into the SYSTEM directory of a Windows
installation, ravvel is the package's unpacker, and profile reads and
writes entries of any profile (INI file). On Linux they edit DOS trees kept
on Linux, with the DOS programs' rules.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/package/debian/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "private-profile (INI file) library with crash-safe writes
GetPrivateProfileString, GetPrivateProfileInt and WritePrivateProfileString
over a profile loaded whole into memory, for programs in C and C++. Every
write replaces the profile crash-safe under a writers' lock.

This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The archive's C++ helpers link with the C++ runtime's archive.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libmorvek-profile1 (= ${PROJECT_VERSION}), libstdc++-12-dev | libstdc++-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "private-profile (INI file) library with crash-safe writes: development files
GetPrivateProfileString, GetPrivateProfileInt and WritePrivateProfileString
over a profile loaded whole into memory, for programs in C and C++.

This package holds the header, the static library, the CMake package
(find_package(morvek), target morvek::profile) and the pkg-config file.")

set(CPACK_DEBIAN_DOS_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_DOS_PACKAGE_ARCHITECTURE all)
set(CPACK_COMPONENT_DOS_DESCRIPTION "DOS tools of a network software package, for DOS machines
The real-mode DOS programs KITLEVEL, LODRANT, RAVVEL and PROFILE (DOS 3.0
or later, a 386 or later) as the DOS package MORVEK.ZIP and as the floppy
image MORVEK.IMG (its INSTALL.BAT puts the programs in place), in
/usr/share/morvek-dos, to copy to a DOS machine or an emulator.")

include(CPack)

# The packages, from the build's own programs and libraries.
add_custom_target(deb
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Debian packages into ${CMAKE_BINARY_DIR}/deb"
  VERBATIM)
foreach(program IN LISTS MORVEK_HOST_PROGRAMS)
  add_dependencies(deb ${program}_installed)
endforeach()
add_dependencies(deb profile_package profile_shared)
if(MORVEK_DOS_PACKAGE_INSTALLED)
  add_dependencies(deb dist)
endif()
