# Cross-compiles the converter for 32-bit Windows with Debian's mingw-w64 (the POSIX
# thread model, which std::thread and std::mutex need). Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(HV_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${HV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HV_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${HV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained executables: no MinGW runtime DLLs need to travel beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs the test executables through Wine.
find_program(HV_WINE wine)
if(HV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HV_WINE})
endif()
