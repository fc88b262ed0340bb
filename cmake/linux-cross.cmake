# What every cross-built Linux configuration shares: Debian's cross compiler
# for TCL_CROSS_TRIPLE, its sysroot for libraries and headers only, static
# linking (so the emulator needs no target sysroot and the programs the tests
# start find no host libraries in their way) and qemu-user as the emulator
# the tests run under.  Included by a toolchain file after it has set
# CMAKE_SYSTEM_PROCESSOR, TCL_CROSS_TRIPLE and TCL_CROSS_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TCL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TCL_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${TCL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR ${TCL_CROSS_EMULATOR})
