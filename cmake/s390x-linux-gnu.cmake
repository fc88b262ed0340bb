# Big-endian 64-bit Linux (IBM Z), cross-built with Debian's
# g++-s390x-linux-gnu and run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TCL_CROSS_TRIPLE s390x-linux-gnu)
set(TCL_CROSS_EMULATOR qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
