# The one list of the sources, shared by the host build (CMakeLists.txt), the
# DOS build (cmake/dos.cmake) and the fuzz build (fuzz/CMakeLists.txt, which
# is configured on its own). One glob per folder: a new source file in a
# folder is picked up by every build without an edit here.
get_filename_component(MORVEK_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

file(GLOB COMMON_SOURCES CONFIGURE_DEPENDS ${MORVEK_SOURCE_ROOT}/common/*.cpp)
file(GLOB CONSOLE_SOURCES CONFIGURE_DEPENDS ${MORVEK_SOURCE_ROOT}/console/*.cpp)
file(GLOB REPLACE_SOURCES CONFIGURE_DEPENDS ${MORVEK_SOURCE_ROOT}/replace/*.cpp)
file(GLOB PROFILE_SOURCES CONFIGURE_DEPENDS ${MORVEK_SOURCE_ROOT}/profile/*.cpp)
file(GLOB KITLEVEL_SOURCES CONFIGURE_DEPENDS ${MORVEK_SOURCE_ROOT}/kitlevel/*.cpp)
file(GLOB LODRANT_SOURCES CONFIGURE_DEPENDS ${MORVEK_SOURCE_ROOT}/lodrant/*.cpp)
file(GLOB RAVVEL_SOURCES CONFIGURE_DEPENDS ${MORVEK_SOURCE_ROOT}/ravvel/*.cpp)
file(GLOB PROFILECMD_SOURCES CONFIGURE_DEPENDS ${MORVEK_SOURCE_ROOT}/profilecmd/*.cpp)
# Each program is its logic and a one-line entry point, main.cpp, that hands
# ProgramMain to it: the tests link the logic alone.
foreach(program KITLEVEL LODRANT RAVVEL PROFILECMD)
  set(${program}_LOGIC_SOURCES ${${program}_SOURCES})
  list(FILTER ${program}_LOGIC_SOURCES EXCLUDE REGEX "/main\\.cpp$")
endforeach()
# The host platform layer; its main.cpp (the process entry of the programs)
# is a library of its own.
file(GLOB HOST_PLATFORM_SOURCES CONFIGURE_DEPENDS ${MORVEK_SOURCE_ROOT}/platform/host/*.cpp)
list(FILTER HOST_PLATFORM_SOURCES EXCLUDE REGEX "/main\\.cpp$")
file(GLOB DOS_PLATFORM_SOURCES CONFIGURE_DEPENDS
     ${MORVEK_SOURCE_ROOT}/platform/dos/*.cpp ${MORVEK_SOURCE_ROOT}/platform/dos/*.S)
# Test equipment: the in-memory file system with DOS rules, linked by the unit
# tests and the fuzz target, never by a program.
file(GLOB MEMORY_FILES_SOURCES CONFIGURE_DEPENDS ${MORVEK_SOURCE_ROOT}/tests/memfs/*.cpp)

# The profile library as another program links it on Linux: the library, the
# replacement it writes with, the shared helpers and the host platform layer
# beneath them. The fuzz target and the installed library are built from it.
set(PROFILE_LIBRARY_HOST_SOURCES ${PROFILE_SOURCES} ${REPLACE_SOURCES} ${COMMON_SOURCES}
    ${HOST_PLATFORM_SOURCES})
