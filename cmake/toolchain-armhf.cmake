# ARMv7 hard-float, Debian's armhf baseline (Thumb-2, VFPv3-D16).
set(VX_CROSS_TRIPLE arm-linux-gnueabihf)
set(VX_CROSS_PROCESSOR arm)
set(VX_CROSS_FLAGS "-march=armv7-a -mfpu=vfpv3-d16 -mthumb -mfloat-abi=hard")
set(VX_CROSS_QEMU qemu-arm-static)
set(VX_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/CrossClang.cmake)
