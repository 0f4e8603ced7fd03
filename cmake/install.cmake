# What `cmake --install` puts under its prefix: the host programs, and the
# profile library for other programs (header, archive, a CMake package for
# find_package(morvek CONFIG) and a pkg-config file).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The host programs that are installed: their copies built without the
# fault-injection hook (morvek_program in CMakeLists.txt).
set(MORVEK_HOST_PROGRAMS kitlevel lodrant ravvel profile_command)

# The profile library as another program links it: one position-independent
# archive holding the library, the shared helpers and the host platform layer
# it stands on, so that linking morvek::profile alone is enough.
add_library(profile_package STATIC ${PROFILE_LIBRARY_HOST_SOURCES})
target_compile_definitions(profile_package PRIVATE MORVEK_NO_FAULT_ENVIRONMENT)
target_include_directories(profile_package
  PRIVATE ${CMAKE_SOURCE_DIR}
  INTERFACE $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>
            $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/morvek>)
target_compile_options(profile_package PRIVATE -Wall -Wextra -fno-exceptions -fno-rtti)
set_target_properties(profile_package PROPERTIES
  OUTPUT_NAME morvek_profile
  EXPORT_NAME profile
  POSITION_INDEPENDENT_CODE ON
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
add_library(morvek::profile ALIAS profile_package)

foreach(program IN LISTS MORVEK_HOST_PROGRAMS)
  install(TARGETS ${program}_installed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

# The programs' manual pages.
install(FILES ${CMAKE_SOURCE_DIR}/man/profile.1 ${CMAKE_SOURCE_DIR}/man/kitlevel.1
              ${CMAKE_SOURCE_DIR}/man/lodrant.1 ${CMAKE_SOURCE_DIR}/man/ravvel.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The public header keeps its name, profile/profile.h, below a directory of
# the package's own.
install(FILES ${CMAKE_SOURCE_DIR}/profile/profile.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/morvek/profile)
install(TARGETS profile_package EXPORT morvekTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

set(MORVEK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/morvek)
install(EXPORT morvekTargets NAMESPACE morvek:: DESTINATION ${MORVEK_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/morvekConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/morvekConfig.cmake ${CMAKE_BINARY_DIR}/morvekConfigVersion.cmake
        DESTINATION ${MORVEK_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so the tree may be
# installed under any --prefix and moved.
file(RELATIVE_PATH MORVEK_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" MORVEK_PC_TO_PREFIX "${MORVEK_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/morvek.pc.in ${CMAKE_BINARY_DIR}/morvek.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/morvek.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The test that builds a program against an installed copy is registered in
# tests/CMakeLists.txt.
