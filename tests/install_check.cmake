# Checks what a user gets from a build, run as a script by ctest:
#   MODE=install  cmake --install into a scratch DESTDIR: the program and
#                 its manual under the prefix, the manual lint-clean, the
#                 installed program runs;
#   MODE=package  cpack -G DEB into a scratch folder: the package holds both
#                 files and declares its run-time dependencies.
# Arguments: -DMODE=... -DBUILD_DIR=<the build tree> -DSCRATCH=<a folder
# of its own, emptied first>.
cmake_minimum_required(VERSION 3.25)

foreach(v MODE BUILD_DIR SCRATCH)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "install_check.cmake needs -D${v}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")

# Runs a command; stops the check with its output when it fails.
function(run_checked out_var)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "'${shown}' failed (${rc}):\n${out}\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "install")
  set(prefix /opt/cm-check)
  set(root "${SCRATCH}/root")
  run_checked(out ${CMAKE_COMMAND} -E env "DESTDIR=${root}"
              ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix ${prefix})

  set(bin "${root}${prefix}/bin/confmerge")
  set(manual "${root}${prefix}/share/man/man1/confmerge.1")
  foreach(f "${bin}" "${manual}")
    if(NOT EXISTS "${f}")
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
  # Nothing else lands under the prefix (no test program, no library).
  file(GLOB_RECURSE installed RELATIVE "${root}${prefix}" "${root}${prefix}/*")
  list(SORT installed)
  if(NOT installed STREQUAL "bin/confmerge;share/man/man1/confmerge.1")
    message(FATAL_ERROR "installed files: ${installed}")
  endif()

  # The manual: every section a reader looks for, the version filled in, and
  # no warning from groff at any check level, on the terminal devices that
  # man uses and on groff's default one.
  file(READ "${manual}" text)
  foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" ENVIRONMENT
                  DIAGNOSTICS "SEE ALSO")
    if(NOT text MATCHES "\n\\.SH \"?${section}\"?\n")
      message(FATAL_ERROR "the manual has no ${section} section")
    endif()
  endforeach()
  if(text MATCHES "@[A-Z_]+@")
    message(FATAL_ERROR "the manual holds an unreplaced ${CMAKE_MATCH_0}")
  endif()
  foreach(device "" -Tutf8 -Tascii)
    execute_process(COMMAND groff -man -ww -z ${device} "${manual}"
                    RESULT_VARIABLE rc ERROR_VARIABLE warnings)
    if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "groff -man -ww ${device} (${rc}):\n${warnings}")
    endif()
  endforeach()

  # The installed program runs: in an empty folder, with no answer to give,
  # it reports the missing CONFIG.BAK and ends with status 1.
  set(folder "${SCRATCH}/empty")
  file(MAKE_DIRECTORY "${folder}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "XDG_STATE_HOME=${SCRATCH}/state" "${bin}"
                  WORKING_DIRECTORY "${folder}" INPUT_FILE /dev/null
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "Open error: config\\.bak")
    message(FATAL_ERROR "installed program: status ${rc}\n${out}\n${err}")
  endif()

elseif(MODE STREQUAL "package")
  run_checked(out cpack --config "${BUILD_DIR}/CPackConfig.cmake" -G DEB -B "${SCRATCH}")
  file(GLOB debs "${SCRATCH}/*.deb")
  list(LENGTH debs n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "cpack made ${n} packages: ${debs}\n${out}")
  endif()

  run_checked(listing dpkg-deb -c "${debs}")
  foreach(f usr/bin/confmerge usr/share/man/man1/confmerge.1)
    if(NOT listing MATCHES " \\./${f}(\n|$)")
      message(FATAL_ERROR "the package lacks /${f}:\n${listing}")
    endif()
  endforeach()

  # Each shared library the program needs comes from a package it depends on.
  run_checked(depends dpkg-deb -f "${debs}" Depends)
  run_checked(dynamic readelf -d "${BUILD_DIR}/confmerge")
  string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
  if(NOT needed MATCHES "libc\\.so\\.6")
    message(FATAL_ERROR "readelf shows no libc.so.6 needed:\n${dynamic}")
  endif()
  foreach(entry ${needed})
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" soname "${entry}")
    if(soname MATCHES "^(libc|libm)\\.so\\.6$|^ld-linux")
      set(lib libc6)
    elseif(soname STREQUAL "libstdc++.so.6")
      set(lib "libstdc\\+\\+6")
    elseif(soname STREQUAL "libgcc_s.so.1")
      set(lib libgcc-s1)
    elseif(soname MATCHES "^lib(ncursesw|formw|menuw|panelw)\\.so\\.6$")
      set(lib libncursesw6)
    elseif(soname STREQUAL "libtinfo.so.6")
      set(lib libtinfo6)
    elseif(soname MATCHES "^lib(asan|ubsan)\\.so\\.([0-9]+)$")  # a sanitizer build's
      set(lib "lib${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
    else()
      message(FATAL_ERROR "the program needs ${soname}, which this check does not know")
    endif()
    if(NOT depends MATCHES "(^|, )${lib}( |,|$|\n)")
      message(FATAL_ERROR "the program needs ${soname} but the package does not depend on ${lib}: ${depends}")
    endif()
  endforeach()

else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()

file(REMOVE_RECURSE "${SCRATCH}")
