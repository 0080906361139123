# The Debian package of the program, by CPack's DEB generator:
#   cmake --build build --target package
# makes morvelant_<version>_<arch>.deb in the build folder (amd64 natively,
# arm64 from the AArch64 cross build) with the stripped binary and the
# gzipped man page; Depends comes from the binary's libraries, by
# dpkg-shlibdeps.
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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The morvelant developers")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /usr/aarch64-linux-gnu/lib)
endif()
include(CPack)
