# The morvek profile library: find_package(morvek CONFIG) gives the target
# morvek::profile (its header is included as "profile/profile.h").
include(${CMAKE_CURRENT_LIST_DIR}/morvekTargets.cmake)
