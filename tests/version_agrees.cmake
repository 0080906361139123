# Every file of the source tree that names the program's version names the
# project's, the one home of it (project() in CMakeLists.txt):
#   cmake -DVERSION=1.0 -DSOURCE_DIR=<source tree> -P tests/version_agrees.cmake
# A mention is the program's name, a blank, "_" or " (" and a dotted number,
# as a man page's footer ("morvelant X.Y"), a changelog entry
# ("morvelant (X.Y) unstable", Debian's revision after the number left
# aside) and a package's file name ("morvelant_X.Y_amd64.deb") write it. A
# changelog's first line is its latest entry, the only one that must agree;
# the older ones keep their own. The man page and the package's changelog
# must carry it. Build trees (folders that hold a CMakeFiles folder or a
# CMakeCache.txt) and .git are not read.
cmake_minimum_required(VERSION 3.20)
foreach(input VERSION SOURCE_DIR)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "version_agrees.cmake needs -D${input}=...")
  endif()
endforeach()
set(must_carry man/morvelant.1 debian/changelog)
set(mention "morvelant( |_| \\()([0-9]+(\\.[0-9]+)+)")

# Other builds may be configured in the tree while this runs: the files
# are listed first, the build trees after, so that every file listed in a
# build tree is known to be in one. CMake makes a tree's CMakeFiles folder
# before anything else in it, and a try-compile's trees inside it.
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(skipped .git/)
foreach(entry IN LISTS entries)
  if(entry MATCHES "^(.*/)?CMakeFiles$" OR entry MATCHES "^(.*/)?CMakeCache.txt$")
    get_filename_component(tree ${entry} DIRECTORY)
    if(tree)
      list(APPEND skipped ${tree}/)
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES skipped)

set(wrong "")
set(carriers "")
foreach(file IN LISTS files)
  set(read TRUE)
  foreach(tree IN LISTS skipped)
    string(FIND "${file}" "${tree}" at)
    if(at EQUAL 0)
      set(read FALSE)
    endif()
  endforeach()
  if(NOT read)
    continue()
  endif()
  get_filename_component(name ${file} NAME)
  if(name STREQUAL "changelog")
    file(STRINGS ${SOURCE_DIR}/${file} lines LIMIT_COUNT 1)
  else()
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "${mention}")
  endif()
  foreach(line IN LISTS lines)
    string(REGEX MATCHALL "${mention}" found "${line}")
    foreach(one IN LISTS found)
      string(REGEX MATCH "${mention}" one "${one}")
      list(APPEND carriers ${file})
      if(NOT CMAKE_MATCH_2 STREQUAL VERSION)
        string(APPEND wrong "\n  ${file}: ${line}")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(file IN LISTS must_carry)
  if(NOT file IN_LIST carriers)
    string(APPEND wrong "\n  ${file}: no version")
  endif()
endforeach()
if(wrong)
  message(FATAL_ERROR "Not the project's version ${VERSION}:${wrong}")
endif()
list(REMOVE_DUPLICATES carriers)
list(JOIN carriers ", " carriers)
message(STATUS "Version ${VERSION} in ${carriers}")
