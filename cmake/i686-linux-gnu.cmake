# 32-bit x86 Linux, cross-built with Debian's g++-i686-linux-gnu and run
# under qemu-user, so the configuration needs no 32-bit support from the
# host's kernel.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TCL_CROSS_TRIPLE i686-linux-gnu)
set(TCL_CROSS_EMULATOR qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
