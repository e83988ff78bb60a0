# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX threads
# flavour). Everything is linked statically, so varnis-find.exe needs no DLL
# beside it on a plain Windows 10 or 11.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARNIS_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARNIS_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNIS_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNIS_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VARNIS_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# GCC cannot align the Windows x64 stack to 32 or 64 bytes, so AVX and
# AVX-512 spills it marks as aligned may land on a 16-byte boundary and
# fault; the assembler turns every aligned vector move into an unaligned one,
# which costs nothing on processors that have AVX. off_t is 64 bits, as on
# Linux.
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move -D_FILE_OFFSET_BITS=64")
