# Cross build for 64-bit Arm with Debian's cross compiler and the :arm64 development packages
# (multiarch); programs built here run on this machine under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KELVANE_TARGET_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KELVANE_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KELVANE_TARGET_TRIPLET}-g++)

# Libraries and headers of the target only; programs (pkg-config, gzip) of this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KELVANE_TARGET_TRIPLET})
set(CMAKE_LIBRARY_ARCHITECTURE ${KELVANE_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${KELVANE_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

# Tests (and their discovery) run the target's programs through the user-mode emulator, on the
# multiarch C library (libc6:arm64). Not the cross compiler's copy under /usr/aarch64-linux-gnu
# (qemu's -L): an older build, on which the emulated program hangs when it starts a thread.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
# The Debian architecture of the package (CPack would ask this machine's dpkg); dpkg-shlibdeps
# finds the target's libraries in the multiarch folders libc6:arm64 registers.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
