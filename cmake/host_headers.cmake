# Header-only libraries from the build machine's Debian packages, for a
# cross build. Their package configurations add /usr/include to the include
# path, which would put the build machine's C library headers in front of the
# target's; instead each library's own directory is linked into a private
# include directory that holds nothing else.
function(kiv_host_headers target subdir)
  if(TARGET ${target})
    return()
  endif()
  set(root "${CMAKE_BINARY_DIR}/host-headers/${subdir}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "/usr/include/${subdir}" "${root}/${subdir}" SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${root}")
endfunction()
