# What a user installs, and the Debian package that holds it.
#
# `cmake --install` puts under the prefix the program, its manual and, in
# share/doc/confmerge, the copyright file and the changelog; the manual and
# the changelog compressed with `gzip -9n` (the most it compresses, and
# neither a file name nor a time in the header: every build makes the same
# bytes). `cpack -G DEB` in the build folder makes the Debian package of the
# same files, with Depends: computed by dpkg-shlibdeps from the libraries the
# program links; packaging/cpack_checks.cmake stops it when that cannot be
# done. Included by the top CMakeLists.txt.
include(GNUInstallDirs)

# The package's Maintainer: field, in Debian's form "Name <address>". The
# default is the project's own name and address; whoever builds a package
# of their own sets theirs: -DCONFMERGE_MAINTAINER="Name <address>".
set(CONFMERGE_MAINTAINER
  "Seed fe4c825e maintainers <maintainers@users.noreply.c-seed-fe4c825e.example>"
  CACHE STRING "The Debian package's Maintainer: field, \"Name <address>\"")
if(NOT CONFMERGE_MAINTAINER MATCHES "^[^<>@,]*[^<>@, ] <[^<>@, ]+@[^<>@, ]+\\.[^<>@, .]+>$")
  message(FATAL_ERROR "CONFMERGE_MAINTAINER must read \"Name <address>\", "
                      "not \"${CONFMERGE_MAINTAINER}\"")
endif()

# Compressed copies of the manual and the changelog in the build folder,
# made whenever the program is.
find_program(CONFMERGE_GZIP gzip REQUIRED)
set(confmerge_compressed)
foreach(source man/confmerge.1 packaging/changelog)
  get_filename_component(name "${source}" NAME)
  set(copy "${PROJECT_BINARY_DIR}/doc/${name}")
  add_custom_command(OUTPUT "${copy}.gz"
    COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/${source}" "${copy}"
    COMMAND ${CONFMERGE_GZIP} -9nf "${copy}"
    DEPENDS "${PROJECT_SOURCE_DIR}/${source}"
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND confmerge_compressed "${copy}.gz")
endforeach()
add_custom_target(confmerge_docs DEPENDS ${confmerge_compressed})
add_dependencies(confmerge confmerge_docs)

# The install sets the files' modes: the program 0755, the rest 0644.
# The package's folders are made 0755 by packaging/staged_modes.cmake.
install(TARGETS confmerge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${PROJECT_BINARY_DIR}/doc/confmerge.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" "${PROJECT_BINARY_DIR}/doc/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME confmerge)
set(CPACK_PACKAGE_CONTACT "${CONFMERGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CONFMERGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "carries your settings over into a DOS environment's new configuration")
set(CPACK_PACKAGE_DESCRIPTION "When the DOS environment's setup writes new CONFIG.TXT and AUTOEXEC.TXT
files and keeps the previous ones as CONFIG.BAK and AUTOEXEC.BAK, confmerge
rewrites the new files with the settings, drive assignments and keyboard
lines of the old ones.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Depends: is what dpkg-shlibdeps finds the program needs, never a list
# written by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/cpack_checks.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/staged_modes.cmake")
# Read by cpack_checks.cmake.
set(CPACK_CONFMERGE_STATIC_LIBRARIES ${CONFMERGE_STATIC_LIBRARIES})
include(CPack)
