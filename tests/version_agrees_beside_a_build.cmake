# version_agrees.cmake on a small tree beside a build that is still being
# configured: a folder with a CMakeFiles folder and no CMakeCache.txt yet,
# holding a try-compile's file that names another version, is a build
# tree and is not read; the same file outside it is, and fails the check.
#   cmake -DSCRIPT=<tests/version_agrees.cmake> -DWORK=<scratch folder> -P tests/version_agrees_beside_a_build.cmake
foreach(input SCRIPT WORK)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "version_agrees_beside_a_build.cmake needs -D${input}=...")
  endif()
endforeach()
# The versions come from variables, so that this file names none itself.
set(version 1.0)
set(other 9.9)
set(tree ${WORK}/tree)
file(REMOVE_RECURSE ${tree})
file(WRITE ${tree}/man/morvelant.1 ".TH MORVELANT 1 \"\" \"morvelant ${version}\"\n")
file(WRITE ${tree}/debian/changelog "morvelant (${version}) unstable; urgency=medium\n")
file(WRITE ${tree}/build-new/CMakeFiles/CMakeScratch/TryCompile-1/main.c "/* morvelant ${other} */\n")

function(check expected what)
  execute_process(COMMAND ${CMAKE_COMMAND} -DVERSION=${version} -DSOURCE_DIR=${tree} -P ${SCRIPT}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if((expected EQUAL 0 AND NOT status EQUAL 0) OR (NOT expected EQUAL 0 AND status EQUAL 0))
    message(FATAL_ERROR "${what}: status ${status}\n${out}")
  endif()
endfunction()

check(0 "a build tree without its CMakeCache.txt was read")
file(RENAME ${tree}/build-new/CMakeFiles/CMakeScratch/TryCompile-1/main.c ${tree}/main.c)
check(1 "another version outside any build tree was not seen")
file(REMOVE_RECURSE ${tree})
