# cmake -DPROGRAM=<file.COM> -DIMAGE=<linked image> -DMAP=<link map> -P dos_size.cmake
# Reports a DOS program's file size (and its image's, when it is packed) and
# the memory it needs from the PSP on: image, .bss and stack, as the start-up
# code checks them (the environment copy besides). The linker script bounds
# the image to FF00h bytes.
file(SIZE ${PROGRAM} size)
file(SIZE ${IMAGE} unpacked)
get_filename_component(name ${PROGRAM} NAME)
file(STRINGS ${MAP} top REGEX "^ +0x[0-9a-f]+ +__stack_top = ")
string(REGEX REPLACE "^ +0x([0-9a-f]+) .*" "\\1" top "${top}")
math(EXPR need "0x${top}" OUTPUT_FORMAT DECIMAL)
if(size EQUAL unpacked)
  message(STATUS "${name}: ${size} bytes; needs ${need} bytes of memory")
else()
  message(STATUS "${name}: ${size} bytes packed (${unpacked} unpacked); needs ${need} bytes of memory")
endif()
