# The DOS package: `cmake --build build --target dist` makes in <build>/dist
#   MORVEK.ZIP  the package in the common DOS layout: APPINFO\MORVEK.LSM (the
#               description), BIN\ (the programs), DOC\MORVEK\README.TXT
#   MORVEK.IMG  a 1.44 MB FAT12 floppy image with the same files and
#               INSTALL.BAT (A:\INSTALL C:\NET)
# Texts get CR LF line ends; every name is 8.3. Needs zip, mtools and
# dosfstools; part of the default build where they are installed.

# The DOS programs the package carries (built by dos_program()).
set(MORVEK_DOS_PACKAGE_PROGRAMS KITLEVEL LODRANT RAVVEL PROFILE)

# For the package description.
set(MORVEK_AUTHOR "the morvek developers")
set(MORVEK_COPYING_POLICY "not chosen yet: ask the maintainers before passing it on")

set(DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(DIST_TEXT_DIR ${DIST_DIR}/text)
set(DIST_PACKAGE_DIR ${CMAKE_SOURCE_DIR}/package)

# INSTALL.BAT puts each program in place with the disk's own unpacker, which
# writes the program whole or not at all and fails with error level 1 after
# one ERROR line of its own reason (a full or write-protected target, a
# read-only program, a file in the way).
set(MORVEK_INSTALL_STEPS)
set(dist_programs)
foreach(program IN LISTS MORVEK_DOS_PACKAGE_PROGRAMS)
  string(APPEND MORVEK_INSTALL_STEPS
    "%MVDISK%\\BIN\\RAVVEL %MVDISK%\\BIN\\${program}.COM %1\\BIN\\${program}.COM\r\n"
    "IF ERRORLEVEL 1 GOTO end\r\n")
  list(APPEND dist_programs ${DOS_DIR}/${program}.COM)
endforeach()
string(REGEX REPLACE "\r\n$" "" MORVEK_INSTALL_STEPS "${MORVEK_INSTALL_STEPS}")
list(FIND MORVEK_DOS_PACKAGE_PROGRAMS RAVVEL has_unpacker)
if(has_unpacker EQUAL -1)
  message(FATAL_ERROR "The DOS package must carry RAVVEL: INSTALL.BAT copies with it")
endif()

foreach(text MORVEK.LSM README.TXT INSTALL.BAT)
  configure_file(${DIST_PACKAGE_DIR}/${text} ${DIST_TEXT_DIR}/${text} @ONLY NEWLINE_STYLE CRLF)
endforeach()

find_program(MORVEK_ZIP zip)
find_program(MORVEK_MCOPY mcopy)
find_program(MORVEK_MMD mmd)
find_program(MORVEK_MKFS_FAT mkfs.fat HINTS /usr/sbin /sbin)

add_custom_command(OUTPUT ${DIST_DIR}/MORVEK.ZIP ${DIST_DIR}/MORVEK.IMG
  COMMAND ${CMAKE_COMMAND}
          -DDIST_DIR=${DIST_DIR} -DTEXT_DIR=${DIST_TEXT_DIR} "-DPROGRAMS=${dist_programs}"
          -DZIP=${MORVEK_ZIP} -DMCOPY=${MORVEK_MCOPY} -DMMD=${MORVEK_MMD} -DMKFS_FAT=${MORVEK_MKFS_FAT}
          -P ${CMAKE_SOURCE_DIR}/cmake/dos_package.cmake
  DEPENDS ${dist_programs} ${DIST_TEXT_DIR}/MORVEK.LSM ${DIST_TEXT_DIR}/README.TXT
          ${DIST_TEXT_DIR}/INSTALL.BAT ${CMAKE_SOURCE_DIR}/cmake/dos_package.cmake
  COMMENT "DOS: packing MORVEK.ZIP and the floppy image MORVEK.IMG"
  VERBATIM)
if(MORVEK_ZIP AND MORVEK_MCOPY AND MORVEK_MMD AND MORVEK_MKFS_FAT)
  add_custom_target(dist ALL DEPENDS ${DIST_DIR}/MORVEK.ZIP ${DIST_DIR}/MORVEK.IMG)
else()
  message(STATUS "zip, mtools or dosfstools missing: the DOS package (target dist) is left out of the default build")
  add_custom_target(dist DEPENDS ${DIST_DIR}/MORVEK.ZIP ${DIST_DIR}/MORVEK.IMG)
endif()
# The programs and their objects are made by dos_programs: a Makefile build
# must not make them a second time, at once, for this target.
add_dependencies(dist dos_programs)

# SCREEN.COM lets the install lane read what INSTALL.BAT showed.
dos_program(SCREEN ${REPLACE_SOURCES} ${CMAKE_SOURCE_DIR}/tests/dosbox/screen.cpp)
add_custom_target(dos_screen ALL DEPENDS ${DOS_DIR}/SCREEN.COM)
add_dependencies(dos_screen dos_programs)

# The install lane that runs the package under DOSBox is registered in
# tests/dos.cmake.
