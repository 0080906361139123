# Read by cpack as it makes each package. Unless SOURCE_DATE_EPOCH is set
# already, the archive members are dated by the last commit rather than by
# the clock, so that two builds of one commit give the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_MORVELANT_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_status ERROR_QUIET)
  if(git_status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
  else()
    message(STATUS "Not a git checkout and SOURCE_DATE_EPOCH unset: the package is dated now")
  endif()
endif()
