# The Windows program, cross-built from this same source tree with mingw-w64
# against Qt for Windows (scripts/build-qt-windows), into windows-ARCH/ of the
# build folder: its bin/ is the program folder with the Qt runtime beside the
# program, its tests/ the unit tests that tests/win runs under Wine.
#
# UNINSTALLER_WINDOWS (default ON) turns it off. Where Qt for Windows has not
# been built the Windows tests are still registered, and fail saying so.
option(UNINSTALLER_WINDOWS "Cross-build the Windows program and run its tests under Wine" ON)

set(UNINSTALLER_WINDOWS_ARCHS i686 x86_64)
if(NOT UNINSTALLER_WINDOWS)
    return()
endif()

include(ExternalProject)
get_filename_component(host_linguist_dir "${Qt5LinguistTools_DIR}" ABSOLUTE)

foreach(arch ${UNINSTALLER_WINDOWS_ARCHS})
    execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-qt-windows --prefix ${arch}
                    OUTPUT_VARIABLE qt_prefix OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(UNINSTALLER_WINDOWS_QT_${arch} "${qt_prefix}")
    string(REPLACE "_" "-" pkg_arch ${arch})
    find_program(UNINSTALLER_MINGW_CXX_${arch} NAMES ${arch}-w64-mingw32-g++-posix)
    set(UNINSTALLER_WINDOWS_MISSING_${arch} "")
    if(NOT UNINSTALLER_MINGW_CXX_${arch})
        set(UNINSTALLER_WINDOWS_MISSING_${arch}
            "${arch}-w64-mingw32-g++-posix (package g++-mingw-w64-${pkg_arch}-posix)")
    elseif(NOT EXISTS ${qt_prefix}/lib/cmake/Qt5/Qt5Config.cmake)
        set(UNINSTALLER_WINDOWS_MISSING_${arch} "Qt for Windows in ${qt_prefix} (scripts/build-qt-windows ${arch})")
    endif()
    if(UNINSTALLER_WINDOWS_MISSING_${arch})
        message(STATUS "Windows ${arch} build left out: ${UNINSTALLER_WINDOWS_MISSING_${arch}} is missing")
        continue()
    endif()

    ExternalProject_Add(windows_${arch}
        SOURCE_DIR ${CMAKE_SOURCE_DIR}
        BINARY_DIR ${CMAKE_BINARY_DIR}/windows-${arch}
        CMAKE_ARGS
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-${arch}.cmake
            -DCMAKE_BUILD_TYPE=Release
            -DQt5_DIR=${qt_prefix}/lib/cmake/Qt5
            -DQt5LinguistTools_DIR=${host_linguist_dir}
            -DUNINSTALLER_WERROR=${UNINSTALLER_WERROR}
        BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target all windows_folder
        BUILD_ALWAYS ON
        INSTALL_COMMAND ""
        TEST_COMMAND "")
endforeach()
