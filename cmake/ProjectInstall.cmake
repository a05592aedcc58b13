# The program folders that `cmake --install` lays out under the prefix, each
# as its program finds its files: beside the program file.
set(KV_SERVER_FOLDER server)
set(KV_CLIENT_FOLDER client)
set(KV_CONSOLE_FOLDER console)

# kv_install_program(<target> <folder>): the program file into that folder.
function(kv_install_program target folder)
  install(TARGETS ${target} RUNTIME DESTINATION ${folder} LIBRARY DESTINATION ${folder})
endfunction()

# kv_install_settings(<file> <folder> [PRIVATE]): a settings file a site edits. The
# delivered one goes in only where none is yet; an existing one is kept.
# PRIVATE: it holds a password, readable by its owner alone (0600).
function(kv_install_settings file folder)
  get_filename_component(name ${file} NAME)
  set(permissions "")
  if("PRIVATE" IN_LIST ARGN)
    set(permissions "PERMISSIONS OWNER_READ OWNER_WRITE")
  endif()
  install(CODE "
    if(EXISTS \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}/${name}\")
      message(STATUS \"Kept: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}/${name}\")
    else()
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${folder}\" TYPE FILE ${permissions} FILES \"${file}\")
    endif()")
endfunction()
