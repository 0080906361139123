# find_package(morvelant) gives the shared library as morvelant::morvelant,
# with the directory of morvelant.h.
include(${CMAKE_CURRENT_LIST_DIR}/morvelant-targets.cmake)
