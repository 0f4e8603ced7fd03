# Makes the DOS package from the built programs and the texts (CR LF
# already): DIST_DIR/MORVEK.ZIP and the floppy image DIST_DIR/MORVEK.IMG.
#   cmake -DDIST_DIR=... -DTEXT_DIR=... -DPROGRAMS=a.COM;b.COM -DZIP=... -DMCOPY=...
#         -DMMD=... -DMKFS_FAT=... -P dos_package.cmake
foreach(tool ZIP MCOPY MMD MKFS_FAT)
  if(NOT ${tool} OR ${tool} MATCHES "NOTFOUND$")
    message(FATAL_ERROR "DOS package: zip, mtools and dosfstools are needed (apt-get install zip mtools dosfstools)")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "DOS package: ${ARGN} failed (${status}):\n${output}")
  endif()
endfunction()

# The package tree, every name checked to be 8.3 in upper case.
set(stage ${DIST_DIR}/MORVEK)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/APPINFO ${stage}/BIN ${stage}/DOC/MORVEK)
file(COPY ${TEXT_DIR}/MORVEK.LSM DESTINATION ${stage}/APPINFO)
file(COPY ${TEXT_DIR}/README.TXT DESTINATION ${stage}/DOC/MORVEK)
file(COPY ${PROGRAMS} DESTINATION ${stage}/BIN)
file(GLOB_RECURSE names RELATIVE ${stage} LIST_DIRECTORIES true ${stage}/*)
foreach(name IN LISTS names)
  string(REPLACE "/" ";" parts ${name})
  foreach(part IN LISTS parts)
    if(NOT part MATCHES "^[A-Z0-9_$#-]+(\\.[A-Z0-9_$#-]+)?$" OR part MATCHES "^[^.]{9}" OR part MATCHES "\\.[^.]{4}")
      message(FATAL_ERROR "DOS package: ${name} is not an 8.3 name")
    endif()
  endforeach()
endforeach()

# The documentation reads on an 80-column screen.
file(READ ${stage}/DOC/MORVEK/README.TXT readme)
string(REPEAT "[^\r\n]" 80 too_wide)
string(REGEX MATCH "${too_wide}[^\r\n]*" wide "${readme}")
if(wide)
  message(FATAL_ERROR "DOS package: README.TXT has a line wider than 79 characters: ${wide}")
endif()

file(REMOVE ${DIST_DIR}/MORVEK.ZIP ${DIST_DIR}/MORVEK.IMG)
run(${ZIP} -q -X -r ${DIST_DIR}/MORVEK.ZIP APPINFO BIN DOC WORKING_DIRECTORY ${stage})

# 1440 KiB: the geometry of a 1.44 MB floppy (80 tracks, 2 sides, 18 sectors).
set(image ${DIST_DIR}/MORVEK.IMG)
run(${MKFS_FAT} -C -F 12 -n MORVEK ${image} 1440)
set(ENV{MTOOLS_SKIP_CHECK} 1)
set(ENV{MTOOLS_NO_VFAT} 1)
run(${MMD} -i ${image} ::APPINFO ::BIN ::DOC ::DOC/MORVEK)
run(${MCOPY} -i ${image} ${TEXT_DIR}/INSTALL.BAT ::)
run(${MCOPY} -i ${image} ${stage}/APPINFO/MORVEK.LSM ::APPINFO)
run(${MCOPY} -i ${image} ${PROGRAMS} ::BIN)
run(${MCOPY} -i ${image} ${stage}/DOC/MORVEK/README.TXT ::DOC/MORVEK)
