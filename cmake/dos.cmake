# Real-mode DOS build. For now: a check that the shared code compiles for the
# freestanding 16-bit target, so that nothing from the host's standard library
# creeps into it.
set(DOS_CXX_FLAGS -std=c++17 -Os -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti
    -fno-threadsafe-statics -fno-use-cxa-atexit -fno-asynchronous-unwind-tables -fno-pic -fno-pie
    -fno-stack-protector -fcf-protection=none -nostdlib -Wall -Wextra -Werror)

set(DOS_CHECK_OBJECTS)
foreach(src IN LISTS COMMON_SOURCES PROFILE_SOURCES KITLEVEL_SOURCES LODRANT_SOURCES RAVVEL_SOURCES)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
  string(REPLACE "/" "_" obj ${rel})
  set(out ${CMAKE_BINARY_DIR}/dos-check/${obj}.o)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dos-check
    COMMAND ${CMAKE_CXX_COMPILER} ${DOS_CXX_FLAGS} -I${CMAKE_SOURCE_DIR} -c ${src} -o ${out}
    DEPENDS ${src}
    IMPLICIT_DEPENDS CXX ${src}
    COMMENT "Freestanding 16-bit compile of ${rel}")
  list(APPEND DOS_CHECK_OBJECTS ${out})
endforeach()
add_custom_target(dos_check ALL DEPENDS ${DOS_CHECK_OBJECTS})
