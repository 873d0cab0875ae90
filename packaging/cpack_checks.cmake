# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE).
#
# A Debian package must not come out wrong quietly. Its Depends: comes from
# dpkg-shlibdeps (of dpkg-dev), which CPack runs with the help of the
# `file` utility; without dpkg-shlibdeps CPack would write a package that
# depends on nothing, so without either tool no package is made, and the
# message says what to install. A program that carries its own copy of
# curses and the C++ runtime (CONFMERGE_STATIC_LIBRARIES) is not packaged
# either: Debian's packages link the system's shared libraries.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(tools)
  set(packages)
  find_program(confmerge_shlibdeps dpkg-shlibdeps NO_CACHE)
  if(NOT confmerge_shlibdeps)
    list(APPEND tools dpkg-shlibdeps)
    list(APPEND packages dpkg-dev)
  endif()
  find_program(confmerge_file file NO_CACHE)
  if(NOT confmerge_file)
    list(APPEND tools file)
    list(APPEND packages file)
  endif()
  if(tools)
    list(JOIN tools " and " tools)
    list(JOIN packages " " packages)
    message(FATAL_ERROR "confmerge: no package made: its Depends: is computed by "
                        "dpkg-shlibdeps (of dpkg-dev) with the help of the file utility, "
                        "and ${tools} cannot be found here. Install with:\n"
                        "  sudo apt-get install ${packages}")
  endif()
  if(CPACK_CONFMERGE_STATIC_LIBRARIES)
    message(FATAL_ERROR "confmerge: this build links curses and the C++ runtime into the "
                        "program; a Debian package links the system's shared libraries. "
                        "Configure with -DCONFMERGE_STATIC_LIBRARIES=OFF.")
  endif()
endif()
