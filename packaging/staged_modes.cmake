# Run by cpack on the package's files once they are staged, before they are
# packed (CPACK_PRE_BUILD_SCRIPTS).
#
# The install makes its folders with the mode 0755, but the umask of
# whoever runs cpack still takes bits away (a root shell's 077 gives 0700),
# and a package's folders must be 0755 whoever made it. Every folder staged
# is the package's own, so each is set to 0755 here; the files' modes are
# set by the install itself.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
set(folders)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    list(APPEND folders "${entry}")
  endif()
endforeach()
if(folders)
  file(CHMOD ${folders} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
