# Run by CPack on each package's staged files before it packs them: the
# manual pages and the changelogs compressed, as Debian has them.
file(GLOB_RECURSE staged LIST_DIRECTORIES false ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
list(FILTER staged INCLUDE REGEX "(/man1/[^/]+\\.1|/share/doc/[^/]+/changelog)$")
foreach(text IN LISTS staged)
  execute_process(COMMAND gzip -9nf ${text} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${text}")
  endif()
endforeach()
