# The Debian package of the program, by CPack's DEB generator:
#   cmake --build build --target package
# makes morvelant_<version>_<arch>.deb in the build folder (amd64 natively,
# arm64 from the AArch64 cross build) with the stripped binary, the gzipped
# man page, the copyright file and changelog that Debian requires, and a
# lintian override; Depends comes from the binary's libraries, by
# dpkg-shlibdeps. Two builds of one commit give the same bytes.

# Debian's strip also drops the compiler's .comment section.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:morvelant>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

# The licence's text has one home, LICENSE; the machine-readable copyright
# file takes it with each line indented and each blank line as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
file(READ LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" licence_holder_line "${licence}")
set(licence_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" licence_terms "${licence}")
string(STRIP "${licence_terms}" licence_terms)
string(REPLACE "\n\n" "\n.\n" licence_terms "${licence_terms}")
string(REPLACE "\n" "\n " licence_terms "${licence_terms}")
set(PACKAGE_DOC ${CMAKE_CURRENT_BINARY_DIR}/package)
configure_file(package/copyright.in ${PACKAGE_DOC}/copyright @ONLY)

# The changelog's latest entry names the package's version, as the test
# VersionAgrees checks.
add_gzipped_copy(package_changelog package/changelog ${PACKAGE_DOC}/changelog)
install(FILES ${PACKAGE_DOC}/copyright ${PACKAGE_DOC}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES package/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
  RENAME ${PROJECT_NAME})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvelant)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert planar 4:2:0 video frames to UYVY 4:2:2 files")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "morvelant turns a raw stream of planar 4:2:0 8-bit video frames into packed"
  "UYVY 4:2:2 frames, one file per frame, doubling each chroma plane in height"
  "with a fixed six-tap integer filter. It is meant for video engineers who have"
  "decoded video as raw planar frames and need to feed it to tools or hardware"
  "that take 4:2:2 frames. The same input always gives the same files, on any"
  "machine.")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The project has no contact address, and a made-up one would mislead:
# lintian's complaint about the missing address, here and in the
# changelog's trailer, is overridden with the reason in
# package/lintian-overrides.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The morvelant developers")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
if(CMAKE_CROSSCOMPILING AND MORVELANT_ARCH STREQUAL aarch64)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /usr/aarch64-linux-gnu/lib)
endif()
set(CPACK_MORVELANT_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-date.cmake)
include(CPack)
