# The tests of the real-mode DOS programs; cmake/dos.cmake and cmake/dist.cmake
# build what they run (DOS_DIR: the .COM programs, DIST_DIR: the package).
# Each runs in the build directory, as a test registered at the top would.

# The DOS objects follow their headers under each generator: a scratch build
# with a touched header must make exactly the programs that include it again.
foreach(generator Ninja "Unix Makefiles")
  string(REGEX REPLACE "[^A-Za-z]+" "_" suffix "${generator}")
  string(TOLOWER "${suffix}" suffix)
  add_test(NAME dos_depfiles_${suffix}
           COMMAND ${CMAKE_SOURCE_DIR}/tests/build/dos_depfiles.sh ${CMAKE_SOURCE_DIR} ${generator}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(dos_depfiles_${suffix} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endforeach()

# The DOSBox lane (tests/dosbox/lane.py) runs the programs under DOSBox. It
# skips (exit 77) where dosbox is not installed, except with CI=true, where
# it fails. The install lane (tests/dosbox/install.py) checks the package and
# installs from the image under DOSBox; it skips (77) without dosbox or
# mtools, except with CI=true.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME dosbox_lane COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/dosbox/lane.py ${DOS_DIR}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(dosbox_lane PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
  # Kill trials, work names beside other files, full FAT images (tests/dosbox/crash_lane.py).
  add_test(NAME dosbox_crash_lane COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/dosbox/crash_lane.py ${DOS_DIR}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(dosbox_crash_lane PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
  # The same programs in DOSBox-X (WebAssembly, under Node): on an 8086 and a
  # 286, and the lane's kitlevel and lodrant scenarios on a 386. Skips (77)
  # where Node, npm or the npm package cannot be had, except with CI=true.
  add_test(NAME dosbox_x COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/dosbox/dosbox_x.py ${DOS_DIR}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  # Beside the other lanes: a session in which the emulator died runs again,
  # and the lane's closing line counts them (dosbox_x.py).
  set_tests_properties(dosbox_x PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
  add_test(NAME dosbox_install
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/dosbox/install.py ${DIST_DIR} ${DOS_DIR}
                   ${CMAKE_SOURCE_DIR}/sample
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(dosbox_install PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
else()
  add_test(NAME dosbox_lane COMMAND sh -c
    "echo 'DOSBox lane: python3 is not installed'; if [ \"$CI\" = true ]; then exit 1; fi; exit 77"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(dosbox_lane PROPERTIES SKIP_RETURN_CODE 77)
  add_test(NAME dosbox_crash_lane COMMAND sh -c
    "echo 'DOSBox crash lane: python3 is not installed'; if [ \"$CI\" = true ]; then exit 1; fi; exit 77"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(dosbox_crash_lane PROPERTIES SKIP_RETURN_CODE 77)
endif()
