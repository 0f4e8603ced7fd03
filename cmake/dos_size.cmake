# cmake -DPROGRAM=<file.COM> -DIMAGE=<unpacked image> -DGOAL=<bytes> -P dos_size.cmake
# Reports the size of a packed .COM file and of its unpacked image, with a
# warning when the .COM is above the goal. (The linker script bounds the image
# to FF00h bytes.)
file(SIZE ${PROGRAM} size)
file(SIZE ${IMAGE} unpacked)
get_filename_component(name ${PROGRAM} NAME)
if(size GREATER GOAL)
  message(WARNING "${name}: ${size} bytes (${unpacked} unpacked), above the goal of ${GOAL}")
else()
  message(STATUS "${name}: ${size} bytes (${unpacked} unpacked; goal ${GOAL})")
endif()
