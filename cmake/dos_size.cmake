# cmake -DPROGRAM=<file.COM> -DGOAL=<bytes> -P dos_size.cmake
# Reports the size of a .COM file after linking, with a warning above the goal.
file(SIZE ${PROGRAM} size)
get_filename_component(name ${PROGRAM} NAME)
if(size GREATER GOAL)
  message(WARNING "${name}: ${size} bytes, above the goal of ${GOAL}")
else()
  message(STATUS "${name}: ${size} bytes (goal ${GOAL})")
endif()
