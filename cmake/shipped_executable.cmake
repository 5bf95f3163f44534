# Link settings of the executables that ship (result_variants, murl) and of
# the benchmark's floor program, which must start the same way to be a floor.
#
# On Linux the C++ runtime and libgcc are linked in: loading and relocating
# the shared libstdc++ made a program that prints a dozen lines take about
# 1.4 times as long, most of a short run of the suite. --as-needed leaves out
# the shared libraries that nothing in the program refers to, and
# --gc-sections the sections that nothing reaches, which spares the suite's
# --list a few page faults of the pages it would otherwise touch. Neither under
# the sanitizers, whose runtimes expect a shared C++ runtime to intercept.
# The Windows build links everything statically already (toolchain file).
include_guard(GLOBAL)

function(kiv_shipped_executable target)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT KIV_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc LINKER:--as-needed
                        LINKER:--gc-sections LINKER:-z,pack-relative-relocs)
  endif()
endfunction()
