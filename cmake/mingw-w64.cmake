# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (GCC, posix threads).
#
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#     -DTULM_WINDOWS_PREFIX="$(scripts/windows-toolchain | tail -1)" \
#     -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
#
# TULM_WINDOWS_PREFIX (cache or environment variable) is the folder that
# scripts/windows-toolchain fills with qt/ and openssl/.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_tulm_target x86_64-w64-mingw32)
# The -posix flavour: the -win32 one has no std::thread nor std::mutex.
set(CMAKE_C_COMPILER ${_tulm_target}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_tulm_target}-g++-posix)
set(CMAKE_RC_COMPILER ${_tulm_target}-windres)

if(NOT TULM_WINDOWS_PREFIX AND DEFINED ENV{TULM_WINDOWS_PREFIX})
  set(TULM_WINDOWS_PREFIX "$ENV{TULM_WINDOWS_PREFIX}")
endif()
set(TULM_WINDOWS_PREFIX "${TULM_WINDOWS_PREFIX}" CACHE PATH
    "Folder holding the MinGW builds of Qt (qt/) and OpenSSL (openssl/)")
# try_compile projects read the toolchain file again without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TULM_WINDOWS_PREFIX)

# With the modes at ONLY, a prefix missing here is invisible to find_package
# even when its own *_ROOT_DIR hint is given.
set(CMAKE_FIND_ROOT_PATH /usr/${_tulm_target})
if(TULM_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH
       "${TULM_WINDOWS_PREFIX}/qt" "${TULM_WINDOWS_PREFIX}/openssl")
endif()
# A prefix named in CMAKE_PREFIX_PATH is a Windows one too; otherwise it would
# be searched only under the roots above.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})

# Windows libraries and headers only from the prefixes above, never the host's;
# but programs (moc, rcc, uic, openssl, wine) are the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The host's .pc files describe Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/${_tulm_target}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
