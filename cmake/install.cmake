# What `cmake --install` puts under its prefix: the host programs with their
# manual pages, the profile library for other programs (header, shared
# library and archive, a CMake package for find_package(morvek CONFIG) and a
# pkg-config file) and the DOS package. Each rule names its component, the
# Debian package it goes into (cmake/debian.cmake): programs, runtime,
# development, dos.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The host programs that are installed: their copies built without the
# fault-injection hook (morvek_program in CMakeLists.txt).
set(MORVEK_HOST_PROGRAMS kitlevel lodrant ravvel profile_command)

# The profile library as another program links it: the library, the shared
# helpers and the host platform layer it stands on, compiled
# position-independent without the test hook's variable, and partly linked
# into one relocatable object (lib/morvek_profile.o) that defines only the
# public names of profile/profile.h (cmake/profile.map): everything else is
# made local to it, so that a program's own ReadLine or ProfileState never
# meets the library's. The partial link resolves the C++ inline copies inside
# the object (no section group is left for a program's copies to replace)
# and keeps only what the public functions reach, which leaves the
# fault-injection interface out. The archive holds that one object; the
# shared library is linked from it.
add_library(profile_objects OBJECT ${PROFILE_LIBRARY_HOST_SOURCES})
target_compile_definitions(profile_objects PRIVATE MORVEK_NO_FAULT_ENVIRONMENT)
target_include_directories(profile_objects PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(profile_objects PRIVATE -Wall -Wextra -fno-exceptions -fno-rtti
                       -ffunction-sections -fdata-sections)
set_target_properties(profile_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)

set(MORVEK_PROFILE_MAP ${CMAKE_SOURCE_DIR}/cmake/profile.map)
# A name added to the map reaches the export list without a fresh configure.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MORVEK_PROFILE_MAP})
file(STRINGS ${MORVEK_PROFILE_MAP} map_lines)
set(MORVEK_PROFILE_EXPORTS)
foreach(line IN LISTS map_lines)
  if(line MATCHES "^    ([A-Za-z_][A-Za-z0-9_]*);$")
    list(APPEND MORVEK_PROFILE_EXPORTS ${CMAKE_MATCH_1})
  endif()
endforeach()
list(JOIN MORVEK_PROFILE_EXPORTS "\n" exports_text)
file(WRITE ${CMAKE_BINARY_DIR}/profile_exports.txt "${exports_text}\n")
set(keep_roots)
foreach(name IN LISTS MORVEK_PROFILE_EXPORTS)
  list(APPEND keep_roots -u ${name})
endforeach()

set(MORVEK_PROFILE_OBJECT ${CMAKE_BINARY_DIR}/lib/morvek_profile.o)
add_custom_command(OUTPUT ${MORVEK_PROFILE_OBJECT}
  COMMAND ${CMAKE_LINKER} -r --force-group-allocation --gc-sections ${keep_roots}
          -o ${MORVEK_PROFILE_OBJECT} $<TARGET_OBJECTS:profile_objects>
  COMMAND ${CMAKE_OBJCOPY} --keep-global-symbols=${CMAKE_BINARY_DIR}/profile_exports.txt
          ${MORVEK_PROFILE_OBJECT}
  DEPENDS profile_objects $<TARGET_OBJECTS:profile_objects> ${MORVEK_PROFILE_MAP}
  COMMENT "Linking the profile library into one object with only its public names"
  COMMAND_EXPAND_LISTS
  VERBATIM)
set_source_files_properties(${MORVEK_PROFILE_OBJECT} PROPERTIES EXTERNAL_OBJECT ON GENERATED ON)
# One target makes the object, which both forms below then take: a Makefile
# build would otherwise make it twice at once, once for each.
add_custom_target(profile_object DEPENDS ${MORVEK_PROFILE_OBJECT})

# Both forms of the library under one name, libmorvek_profile: the archive
# and the shared library (SONAME libmorvek_profile.so.MAJOR, its names
# versioned by cmake/profile.map).
add_library(profile_package STATIC ${MORVEK_PROFILE_OBJECT})
add_library(profile_shared SHARED ${MORVEK_PROFILE_OBJECT})
foreach(form profile_package profile_shared)
  target_include_directories(${form} INTERFACE $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>
                             $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/morvek>)
  set_target_properties(${form} PROPERTIES
    OUTPUT_NAME morvek_profile
    LINKER_LANGUAGE CXX
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
endforeach()
set_target_properties(profile_package PROPERTIES EXPORT_NAME profile_static)
set_target_properties(profile_shared PROPERTIES
  EXPORT_NAME profile_shared
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${MORVEK_PROFILE_MAP})
# The archive's C++ helpers come from the C++ runtime, which a C program
# does not link by itself.
target_link_libraries(profile_package INTERFACE stdc++)
target_link_options(profile_shared PRIVATE -Wl,--version-script=${MORVEK_PROFILE_MAP} -Wl,--no-undefined)
add_dependencies(profile_package profile_object)
add_dependencies(profile_shared profile_object)
add_library(morvek::profile ALIAS profile_shared)

foreach(program IN LISTS MORVEK_HOST_PROGRAMS)
  install(TARGETS ${program}_installed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
endforeach()

# The programs' manual pages.
install(FILES ${CMAKE_SOURCE_DIR}/man/profile.1 ${CMAKE_SOURCE_DIR}/man/kitlevel.1
              ${CMAKE_SOURCE_DIR}/man/lodrant.1 ${CMAKE_SOURCE_DIR}/man/ravvel.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)

# The public header keeps its name, profile/profile.h, below a directory of
# the package's own.
install(FILES ${CMAKE_SOURCE_DIR}/profile/profile.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/morvek/profile
        COMPONENT development)
install(TARGETS profile_package profile_shared EXPORT morvekTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)

set(MORVEK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/morvek)
install(EXPORT morvekTargets NAMESPACE morvek:: DESTINATION ${MORVEK_CMAKE_DIR} COMPONENT development)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/morvekConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/morvekConfig.cmake ${CMAKE_BINARY_DIR}/morvekConfigVersion.cmake
        DESTINATION ${MORVEK_CMAKE_DIR} COMPONENT development)

# The pkg-config file finds the prefix from its own place, so the tree may be
# installed under any --prefix and moved.
file(RELATIVE_PATH MORVEK_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" MORVEK_PC_TO_PREFIX "${MORVEK_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/morvek.pc.in ${CMAKE_BINARY_DIR}/morvek.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/morvek.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The DOS package (cmake/dist.cmake), where the default build makes it.
set(MORVEK_DOS_PACKAGE_INSTALLED OFF)
if(MORVEK_DOS AND MORVEK_ZIP AND MORVEK_MCOPY AND MORVEK_MMD AND MORVEK_MKFS_FAT)
  set(MORVEK_DOS_PACKAGE_INSTALLED ON)
  install(FILES ${DIST_DIR}/MORVEK.ZIP ${DIST_DIR}/MORVEK.IMG DESTINATION ${CMAKE_INSTALL_DATADIR}/morvek-dos
          COMPONENT dos)
endif()

include(${CMAKE_SOURCE_DIR}/cmake/debian.cmake)

# The tests of an installed copy and of the packages are registered in
# tests/CMakeLists.txt.
