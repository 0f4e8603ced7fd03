# The morvek profile library: find_package(morvek CONFIG) gives the target
# morvek::profile (its header is included as "profile/profile.h"), the shared
# library; with MORVEK_PROFILE_STATIC set ON before find_package, the archive.
# Both are there under their own names too: morvek::profile_shared and
# morvek::profile_static.
include(${CMAKE_CURRENT_LIST_DIR}/morvekTargets.cmake)
if(NOT TARGET morvek::profile)
  add_library(morvek::profile INTERFACE IMPORTED)
  if(MORVEK_PROFILE_STATIC)
    set_target_properties(morvek::profile PROPERTIES INTERFACE_LINK_LIBRARIES morvek::profile_static)
  else()
    set_target_properties(morvek::profile PROPERTIES INTERFACE_LINK_LIBRARIES morvek::profile_shared)
  endif()
endif()
