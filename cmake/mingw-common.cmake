# Shared part of the mingw-w64 toolchain files; MINGW_TRIPLET is set by them.
# The posix thread model: Qt for Windows is built with it (the win32 model has
# no std::mutex), and the program must load the same libstdc++ DLL as Qt.
find_program(CMAKE_C_COMPILER NAMES ${MINGW_TRIPLET}-gcc-posix ${MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${MINGW_TRIPLET}-g++-posix ${MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${MINGW_TRIPLET}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Qt for Windows lies outside the root (given as Qt5_DIR or CMAKE_PREFIX_PATH),
# and its translation tools are the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
