# Checks what a user gets from a build, run as a script by ctest:
#   MODE=install  cmake --install into a scratch DESTDIR: the program, its
#                 manual and its copyright and changelog under the prefix,
#                 compressed as Debian asks, the manual lint-clean (groff
#                 and mandoc) and of the project's version, and the
#                 installed program runs;
#   MODE=package  cpack -G DEB into a scratch folder, under a strict umask:
#                 the package holds those files, owned by root with the
#                 modes Debian asks, declares the libraries the program
#                 needs and the configured maintainer, and lintian (where it
#                 is installed) finds neither error nor warning in it;
#                 without dpkg-shlibdeps no package is made.
# Arguments: -DMODE=... -DBUILD_DIR=<the build tree> -DSOURCE_DIR=<the
# source tree> -DVERSION=<the project's version> -DMAINTAINER=<the package's
# maintainer> -DSCRATCH=<a folder of its own, emptied first>.
cmake_minimum_required(VERSION 3.25)

foreach(v MODE BUILD_DIR SOURCE_DIR VERSION MAINTAINER SCRATCH)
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

# What a user installs, relative to the prefix.
set(installed_files
  bin/confmerge
  share/doc/confmerge/changelog.gz
  share/doc/confmerge/copyright
  share/man/man1/confmerge.1.gz)

# A file compressed as Debian asks (gzip -9n): the header has no file name
# and no time (the same bytes from every build) and marks the best
# compression; its contents are the source file's bytes.
function(check_compressed gz source)
  file(READ "${gz}" header HEX LIMIT 10)
  # ID 1f8b, method 08, flags 00 (no name), time 00000000, XFL 02 (best).
  if(NOT header MATCHES "^1f8b08000000000002")
    message(FATAL_ERROR "${gz} is not compressed with gzip -9n: header ${header}")
  endif()
  run_checked(text gzip -dc "${gz}")
  file(READ "${source}" expected)
  if(NOT text STREQUAL expected)
    message(FATAL_ERROR "${gz} does not hold the bytes of ${source}")
  endif()
endfunction()

if(MODE STREQUAL "install")
  set(prefix /opt/cm-check)
  set(root "${SCRATCH}/root")
  run_checked(out ${CMAKE_COMMAND} -E env "DESTDIR=${root}"
              ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix ${prefix})

  # These files, and nothing else (no test program, no library).
  file(GLOB_RECURSE installed RELATIVE "${root}${prefix}" "${root}${prefix}/*")
  list(SORT installed)
  if(NOT installed STREQUAL installed_files)
    message(FATAL_ERROR "installed files: ${installed}")
  endif()
  check_compressed("${root}${prefix}/share/man/man1/confmerge.1.gz" "${SOURCE_DIR}/man/confmerge.1")
  check_compressed("${root}${prefix}/share/doc/confmerge/changelog.gz"
                   "${SOURCE_DIR}/packaging/changelog")

  # The changelog's newest entry and the manual's footer name the
  # project's version.
  file(STRINGS "${SOURCE_DIR}/packaging/changelog" newest LIMIT_COUNT 1)
  if(NOT newest MATCHES "^confmerge \\(([^)]*)\\) ")
    message(FATAL_ERROR "packaging/changelog does not begin with an entry: ${newest}")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(FATAL_ERROR "packaging/changelog's newest entry is ${CMAKE_MATCH_1}, "
                        "the project is ${VERSION}")
  endif()
  set(manual "${SOURCE_DIR}/man/confmerge.1")
  file(READ "${manual}" text)
  if(NOT text MATCHES "\n\\.TH CONFMERGE 1 \"[0-9-]+\" \"confmerge ([^\"]*)\"")
    message(FATAL_ERROR "man/confmerge.1 has no .TH line naming the version")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(FATAL_ERROR "man/confmerge.1 says version ${CMAKE_MATCH_1}, the project is ${VERSION}")
  endif()

  # The manual: every section a reader looks for, and no warning from groff
  # at any check level (on the terminal devices that man uses and on
  # groff's default one) nor from mandoc's lint, style notes included.
  foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES
                  DIAGNOSTICS EXAMPLES "SEE ALSO")
    if(NOT text MATCHES "\n\\.SH \"?${section}\"?\n")
      message(FATAL_ERROR "the manual has no ${section} section")
    endif()
  endforeach()
  foreach(device "" -Tutf8 -Tascii)
    execute_process(COMMAND groff -man -ww -z ${device} "${manual}"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE warnings)
    if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "groff -man -ww ${device} (${rc}):\n${warnings}")
    endif()
  endforeach()
  execute_process(COMMAND mandoc -Tlint "${manual}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE notes ERROR_VARIABLE notes)
  if(NOT rc EQUAL 0 OR NOT notes STREQUAL "")
    message(FATAL_ERROR "mandoc -Tlint (${rc}):\n${notes}")
  endif()

  # The installed program runs: in an empty folder, with no answer to give,
  # it reports the missing CONFIG.BAK and ends with status 1.
  set(folder "${SCRATCH}/empty")
  file(MAKE_DIRECTORY "${folder}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "XDG_STATE_HOME=${SCRATCH}/state"
                          "${root}${prefix}/bin/confmerge"
                  WORKING_DIRECTORY "${folder}" INPUT_FILE /dev/null
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "Open error: config\\.bak")
    message(FATAL_ERROR "installed program: status ${rc}\n${out}\n${err}")
  endif()

elseif(MODE STREQUAL "package")
  # Without dpkg-shlibdeps (and the file utility) the dependencies cannot be
  # computed: no package, and a message that says what to install.
  # cpack looks in the system's folders as well as on PATH: those that hold
  # the tools are hidden from it (each under both names where /bin is
  # /usr/bin).
  set(hidden /usr/local/sbin /usr/local/bin /usr/sbin /usr/bin /sbin /bin)
  foreach(tool dpkg-shlibdeps file)
    find_program(found ${tool} NO_CACHE REQUIRED)
    get_filename_component(folder "${found}" DIRECTORY)
    list(APPEND hidden "${folder}")
    unset(found)
  endforeach()
  file(MAKE_DIRECTORY "${SCRATCH}/bare-path" "${SCRATCH}/no-tools")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${SCRATCH}/bare-path"
                          ${CMAKE_CPACK_COMMAND} --config "${BUILD_DIR}/CPackConfig.cmake"
                          -G DEB -B "${SCRATCH}/no-tools" -D "CMAKE_IGNORE_PATH=${hidden}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(GLOB made "${SCRATCH}/no-tools/*.deb")
  if(rc EQUAL 0 OR made OR NOT "${out}${err}" MATCHES "sudo apt-get install dpkg-dev file")
    message(FATAL_ERROR "cpack without dpkg-shlibdeps and file: status ${rc}, made '${made}':\n"
                        "${out}\n${err}")
  endif()

  # Made by someone whose umask keeps everything private, as a root shell's
  # may: the package's modes must not depend on it.
  run_checked(out sh -c "umask 077 && exec \"$0\" \"$@\"" ${CMAKE_CPACK_COMMAND}
              --config "${BUILD_DIR}/CPackConfig.cmake" -G DEB -B "${SCRATCH}")
  file(GLOB debs "${SCRATCH}/*.deb")
  list(LENGTH debs n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "cpack made ${n} packages: ${debs}\n${out}")
  endif()

  # Every entry owned by root, directories and the program 0755, the rest
  # 0644; the files are those an install puts under the prefix.
  run_checked(listing dpkg-deb -c "${debs}")
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" entries "${listing}")
  set(files)
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^([-d][rwx-]+) +([^ ]+) +[0-9]+ [0-9-]+ [0-9:]+ \\./(.*)$")
      message(FATAL_ERROR "dpkg-deb -c: cannot read '${entry}'")
    endif()
    set(mode "${CMAKE_MATCH_1}")
    set(owner "${CMAKE_MATCH_2}")
    set(path "${CMAKE_MATCH_3}")
    set(want -rw-r--r--)
    if(path MATCHES "/$")
      set(want drwxr-xr-x)
    elseif(path STREQUAL "usr/bin/confmerge")
      set(want -rwxr-xr-x)
    endif()
    if(NOT owner STREQUAL "root/root" OR NOT mode STREQUAL want)
      message(FATAL_ERROR "the package holds ${path} as ${mode} ${owner}, not ${want} root/root")
    endif()
    if(NOT path MATCHES "/$")
      string(REGEX REPLACE "^usr/" "" relative "${path}")
      list(APPEND files "${relative}")
    endif()
  endforeach()
  list(SORT files)
  if(NOT files STREQUAL installed_files)
    message(FATAL_ERROR "the package holds ${files}")
  endif()

  run_checked(maintainer dpkg-deb -f "${debs}" Maintainer)
  string(STRIP "${maintainer}" maintainer)
  if(NOT maintainer STREQUAL MAINTAINER)
    message(FATAL_ERROR "Maintainer: ${maintainer}, configured: ${MAINTAINER}")
  endif()

  # Each shared library the program needs comes from a package it depends
  # on, with the least version that has every symbol the program uses (the
  # system's libraries declare theirs; a sanitizer's runtime does not).
  run_checked(depends dpkg-deb -f "${debs}" Depends)
  run_checked(dynamic readelf -d "${BUILD_DIR}/confmerge")
  string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
  if(NOT needed MATCHES "libc\\.so\\.6")
    message(FATAL_ERROR "readelf shows no libc.so.6 needed:\n${dynamic}")
  endif()
  foreach(entry ${needed})
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" soname "${entry}")
    set(versioned TRUE)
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
      set(versioned FALSE)
    else()
      message(FATAL_ERROR "the program needs ${soname}, which this check does not know")
    endif()
    set(version " \\(>= [^)]+\\)")
    if(NOT versioned)
      set(version "( \\([^)]+\\))?")
    endif()
    if(NOT depends MATCHES "(^|, )${lib}${version}(,|\n|$)")
      message(FATAL_ERROR "the program needs ${soname} but the package does not depend on "
                          "${lib} as it should: ${depends}")
    endif()
  endforeach()

  # Debian's own checker, where it is installed: no error and no warning.
  find_program(lintian lintian NO_CACHE)
  if(lintian)
    execute_process(COMMAND ${lintian} --fail-on error,warning "${debs}"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE tags ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR tags MATCHES "(^|\n)[EW]: ")
      message(FATAL_ERROR "lintian (${rc}):\n${tags}\n${err}")
    endif()
  else()
    message(STATUS "lintian is not installed: the package is not checked with it")
  endif()

else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()

file(REMOVE_RECURSE "${SCRATCH}")
