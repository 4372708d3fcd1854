# SPDX-License-Identifier: GPL-2.0-or-later
# Files named *_sse2.cpp and *_avx2.cpp hold one processor tier each and get that tier's
# flags alone, so the rest of the program stays on the baseline processor.
function(kx_simd_sources)
  foreach(f IN LISTS ARGN)
    if(f MATCHES "_avx2\\.cpp$")
      set_source_files_properties(${f} PROPERTIES COMPILE_OPTIONS "-mavx2")
    elseif(f MATCHES "_sse2\\.cpp$")
      set_source_files_properties(${f} PROPERTIES COMPILE_OPTIONS "-msse2")
    endif()
  endforeach()
endfunction()
