# Real-mode DOS build: tiny-model .COM programs from the shared sources and
# the DOS platform layer (platform/dos), compiled with g++ -m16. The programs
# need a 386 or later. Output: <build>/dos/KITLEVEL.COM, LODRANT.COM,
# RAVVEL.COM, and PROBE.COM for the DOSBox lane.
set(DOS_DIR ${CMAKE_BINARY_DIR}/dos)
set(DOS_OBJ_DIR ${DOS_DIR}/obj)
set(DOS_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/platform/dos/com.ld)

set(DOS_CXX_FLAGS -std=c++17 -Oz -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti
    -fno-threadsafe-statics -fno-use-cxa-atexit -fno-asynchronous-unwind-tables -fno-pic -fno-pie
    -fno-stack-protector -fcf-protection=none -nostdlib -ffunction-sections -fdata-sections
    -Wall -Wextra -Werror)
# The platform's limits (platform/limits.h) and the generated version header.
list(APPEND DOS_CXX_FLAGS -DMORVEK_DOS -I${MORVEK_GENERATED_DIR})
# Smaller code (every instruction of -m16 code carries size prefixes):
# arguments in registers, the callee pops its stack arguments, no frame
# pointer, no 16-byte stack alignment. All DOS objects, the runtime's memcpy
# and friends and dos_int.S included, share this convention.
list(APPEND DOS_CXX_FLAGS -mregparm=3 -mrtd -fomit-frame-pointer -mpreferred-stack-boundary=2)
# Whole-program optimisation keeps the images small (each byte of one is
# memory the program needs, and a file on a floppy): link-time inlining across
# the library and the platform layer, and no inlining of small helpers that
# are called from many places.
list(APPEND DOS_CXX_FLAGS -flto -fno-inline-small-functions)
# Passes that make -m16 code larger even under -Oz (induction variables as
# 32-bit index arithmetic, duplicated prologues, branchless sequences, saves
# around calls): about 80 bytes of KITLEVEL.COM.
list(APPEND DOS_CXX_FLAGS -fno-ivopts -fno-shrink-wrap -fno-if-conversion -fno-caller-saves)
# Smaller still for every program (PROFILE.COM about 100 bytes packed, as
# measured when the programs shipped packed): points-to analysis across the program; no merging of block tails
# (it adds jumps and register copies), no jump tables, no sibling calls (a
# jump needs the stack arguments moved), no register allocation across calls
# from what a callee is known to clobber, no loop-invariant motion (it keeps
# more values alive in the few registers).
list(APPEND DOS_CXX_FLAGS -fipa-pta -fno-tree-tail-merge -fno-jump-tables -fno-optimize-sibling-calls
     -fno-ipa-ra -fno-tree-loop-im)
# Arrays aligned as their type needs, not to 32 bytes: no padding in the file.
list(APPEND DOS_CXX_FLAGS -malign-data=abi)
set(DOS_LINK_FLAGS -m16 -march=i386 -nostdlib -static -Wl,--nmagic,--script=${DOS_LINKER_SCRIPT}
    -Wl,--gc-sections,--build-id=none,--no-warn-rwx-segments)

# Compiles one source into DOS_OBJ_DIR; the object's path goes to out_var.
function(dos_object src out_var)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
  string(REPLACE "/" "_" obj ${rel})
  set(out ${DOS_OBJ_DIR}/${obj}.o)
  set(extra)
  if(rel STREQUAL "platform/dos/runtime.cpp")
    # Otherwise GCC turns the loops of memcpy and memset into calls to themselves.
    set(extra -fno-tree-loop-distribute-patterns)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DOS_OBJ_DIR}
    COMMAND ${CMAKE_CXX_COMPILER} ${DOS_CXX_FLAGS} ${extra} -I${CMAKE_SOURCE_DIR} -MD -MF ${out}.d
            -c ${src} -o ${out}
    DEPENDS ${src} ${MORVEK_GENERATED_DIR}/morvek_version.h
    # The compiler lists the headers the object was made from, so a changed
    # header rebuilds the object under every generator.
    DEPFILE ${out}.d
    COMMENT "DOS: compiling ${rel}"
    VERBATIM)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()

# Objects of a list of sources, appended to out_var.
function(dos_objects out_var)
  set(objects ${${out_var}})
  foreach(src IN LISTS ARGN)
    dos_object(${src} obj)
    list(APPEND objects ${obj})
  endforeach()
  set(${out_var} ${objects} PARENT_SCOPE)
endfunction()

set(DOS_COMMON_OBJECTS)
dos_objects(DOS_COMMON_OBJECTS ${COMMON_SOURCES} ${CONSOLE_SOURCES} ${DOS_PLATFORM_SOURCES})

# The programs ship as their bare images. Packed, each .COM is about 40%
# smaller but unpacks itself at every start, which takes longer than
# everything the program does after it (bench/results.md); the option keeps
# the packer for a disk that needs the bytes, and tells a packer fault from a
# program fault.
# (tools/dospack, added by the top-level CMakeLists.txt, gives DOSPACK_STUB.)
option(MORVEK_DOS_PACKED "Pack the DOS programs with tools/dospack (smaller files, slower starts)" OFF)

# Links NAME.COM from the common objects and the given sources.
set(DOS_PROGRAMS)
function(dos_program name)
  set(objects ${DOS_COMMON_OBJECTS})
  dos_objects(objects ${ARGN})
  set(elf ${DOS_OBJ_DIR}/${name}.elf)
  set(out ${DOS_DIR}/${name}.COM)
  set(image ${DOS_OBJ_DIR}/${name}.bin)
  # Linked as ELF (so that --gc-sections applies and the map is readable),
  # cut down to the bare image, which is the .COM, or is packed into it.
  if(MORVEK_DOS_PACKED)
    set(make_com dospack ${DOSPACK_STUB} ${image} ${out})
    set(packer dospack dospack_stub ${DOSPACK_STUB})
  else()
    set(make_com ${CMAKE_COMMAND} -E copy ${image} ${out})
    set(packer)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_CXX_COMPILER} ${DOS_CXX_FLAGS} ${DOS_LINK_FLAGS} -Wl,-Map=${DOS_OBJ_DIR}/${name}.map -o ${elf} ${objects}
    COMMAND ${CMAKE_OBJCOPY} -O binary ${elf} ${image}
    COMMAND ${make_com}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=${out} -DIMAGE=${image} -DMAP=${DOS_OBJ_DIR}/${name}.map
            -P ${CMAKE_SOURCE_DIR}/cmake/dos_size.cmake
    DEPENDS ${objects} ${DOS_LINKER_SCRIPT} ${packer}
    COMMENT "DOS: linking ${name}.COM"
    VERBATIM)
  set(DOS_PROGRAMS ${DOS_PROGRAMS} ${out} PARENT_SCOPE)
endfunction()

dos_program(KITLEVEL ${PROFILE_SOURCES} ${REPLACE_SOURCES} ${KITLEVEL_SOURCES})
dos_program(LODRANT ${REPLACE_SOURCES} ${LODRANT_SOURCES})
dos_program(RAVVEL ${REPLACE_SOURCES} ${RAVVEL_SOURCES})
dos_program(PROFILE ${PROFILE_SOURCES} ${REPLACE_SOURCES} ${PROFILECMD_SOURCES})
dos_program(PROBE ${REPLACE_SOURCES} ${CMAKE_SOURCE_DIR}/tests/dosbox/probe.cpp)
# PRFEDIT.COM: the profile library's deletions for the DOSBox lane.
dos_program(PRFEDIT ${PROFILE_SOURCES} ${REPLACE_SOURCES} ${CMAKE_SOURCE_DIR}/tests/dosbox/prfedit.cpp)

# Every shared source also compiles for the freestanding 16-bit target, even
# one no program links yet.
set(DOS_CHECK_OBJECTS)
dos_objects(DOS_CHECK_OBJECTS ${PROFILE_SOURCES} ${REPLACE_SOURCES} ${KITLEVEL_SOURCES}
            ${LODRANT_SOURCES} ${RAVVEL_SOURCES})
add_custom_target(dos_programs ALL DEPENDS ${DOS_PROGRAMS} ${DOS_CHECK_OBJECTS})

# The tests of the DOS programs (the DOSBox lanes, the depfile checks) are
# registered in tests/dos.cmake.
