# The latest entry of debian/changelog, its first line, names the project's
# version, the one home of it (project() in CMakeLists.txt); the man pages
# and everything else that shows it are made from that at build time:
#   cmake -DVERSION=1.0 -DCHANGELOG=debian/changelog -P tests/changelog_names_the_version.cmake
cmake_minimum_required(VERSION 3.20)
file(STRINGS ${CHANGELOG} latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^morvelant \\(${VERSION}\\) ")
  message(FATAL_ERROR "debian/changelog's latest entry is not version ${VERSION}: ${latest}")
endif()
