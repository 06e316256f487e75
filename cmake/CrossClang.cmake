# Cross build with clang-14 and lld against Debian's multiarch libraries (the -dev:<arch>
# packages that `scripts/setup --cross` installs), for the toolchain files beside this one.
# They set VX_CROSS_TRIPLE, VX_CROSS_PROCESSOR, VX_CROSS_FLAGS, VX_CROSS_QEMU and VX_DEB_ARCH.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VX_CROSS_PROCESSOR})
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_CXX_COMPILER_TARGET ${VX_CROSS_TRIPLE})
set(CMAKE_CXX_FLAGS_INIT "${VX_CROSS_FLAGS}")
# Multiarch: headers in /usr/include, libraries and package configs in /usr/lib/<triple>.
set(CMAKE_LIBRARY_ARCHITECTURE ${VX_CROSS_TRIPLE})
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${VX_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# The multiarch loader lives in the host's /lib, so the emulator finds it and the target
# libraries in their usual places; an empty prefix keeps qemu from looking elsewhere.
set(CMAKE_CROSSCOMPILING_EMULATOR ${VX_CROSS_QEMU};-L;/)
set(VX_DEB_ARCH ${VX_DEB_ARCH} CACHE STRING "Debian architecture of the packages")
