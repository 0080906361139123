# The latest entry of debian/changelog names the project's version and
# release date, whose one home is CMakeLists.txt (project() and
# MORVELANT_RELEASE_DATE): its first line the version, its trailer the
# date. The man pages and everything else that shows them are made from
# that home at build time:
#   cmake -DVERSION=1.0 -DRELEASE_DATE=2026-12-22 -DCHANGELOG=debian/changelog -P tests/changelog_names_the_version.cmake
cmake_minimum_required(VERSION 3.20)
file(STRINGS ${CHANGELOG} lines)
list(GET lines 0 latest)
if(NOT latest MATCHES "^morvelant \\(${VERSION}\\) ")
  message(FATAL_ERROR "debian/changelog's latest entry is not version ${VERSION}: ${latest}")
endif()
foreach(line IN LISTS lines)
  if(line MATCHES "^ -- ")
    set(trailer "${line}")
    break()
  endif()
endforeach()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
if(NOT trailer MATCHES "  [A-Z][a-z][a-z], ([0-9][0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "debian/changelog's latest entry has no dated trailer: ${trailer}")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
if(month LESS 10)
  set(month 0${month})
endif()
if(NOT "${year}-${month}-${day}" STREQUAL "${RELEASE_DATE}")
  message(FATAL_ERROR "debian/changelog's latest entry is dated ${year}-${month}-${day}, the release ${RELEASE_DATE}")
endif()
