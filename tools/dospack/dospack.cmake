# The packer of the DOS programs: the host tool dospack and the unpacking
# stub it puts into each packed .COM (included by cmake/dos.cmake).
# DOSPACK_STUB is the assembled stub; run
#   $<TARGET_FILE:dospack> ${DOSPACK_STUB} IMAGE OUT
set(DOSPACK_DIR ${CMAKE_SOURCE_DIR}/tools/dospack)

add_executable(dospack ${DOSPACK_DIR}/dospack.cpp ${DOSPACK_DIR}/lzpack.cpp)
target_compile_options(dospack PRIVATE -Wall -Wextra)
set_target_properties(dospack PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

# The stub is 8086 code without relocations: assembled as an object, its
# bytes taken as they are (its table of fields included).
set(DOSPACK_STUB ${DOS_OBJ_DIR}/unpack.bin)
add_custom_command(OUTPUT ${DOSPACK_STUB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DOS_OBJ_DIR}
  COMMAND ${CMAKE_CXX_COMPILER} -m32 -c ${DOSPACK_DIR}/unpack.S -o ${DOS_OBJ_DIR}/unpack.o
  COMMAND ${CMAKE_OBJCOPY} -O binary -j .text ${DOS_OBJ_DIR}/unpack.o ${DOSPACK_STUB}
  DEPENDS ${DOSPACK_DIR}/unpack.S
  COMMENT "DOS: assembling the unpacking stub"
  VERBATIM)
