# Installs the package offline into a new venv and runs its tests there.
#
#   cmake -DPYTHON=<python3> -DSOURCE=<python/> -DLIBRARY=<libvexocrypt.so> -DWORKDIR=<dir> -P run_tests.cmake
#
# WORKDIR is made empty first; the package is copied into WORKDIR/src with LIBRARY beside it as
# libvexocrypt.so.0, so that neither the install nor the tests write into the source tree.
foreach(var PYTHON SOURCE LIBRARY WORKDIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "usage: cmake -DPYTHON=<python3> -DSOURCE=<dir> -DLIBRARY=<file> -DWORKDIR=<dir> -P run_tests.cmake")
  endif()
endforeach()

# run(<what> <command...>): runs the command in WORKDIR, failing the test when it fails.
function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed: ${result}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(COPY ${SOURCE}/ DESTINATION ${WORKDIR}/src
     PATTERN "__pycache__" EXCLUDE PATTERN "*.egg-info" EXCLUDE PATTERN "build" EXCLUDE)
file(COPY_FILE ${LIBRARY} ${WORKDIR}/src/vexocrypt/libvexocrypt.so.0)

# No index: nothing may need downloading. The system's site packages give setuptools, wheel
# and pytest.
set(ENV{PIP_DISABLE_PIP_VERSION_CHECK} 1)
set(ENV{PYTHONDONTWRITEBYTECODE} 1)
unset(ENV{VEXOCRYPT_LIBRARY})
# The copy beside the package must be the one the tests use.
set(ENV{VEXO_TEST_LIBRARY_BESIDE} 1)
run("venv" ${PYTHON} -m venv --system-site-packages ${WORKDIR}/venv)
run("pip install" ${WORKDIR}/venv/bin/pip install -q --no-index --no-build-isolation ${WORKDIR}/src)
run("pytest" ${WORKDIR}/venv/bin/python -m pytest -q -p no:cacheprovider ${WORKDIR}/src/tests)
