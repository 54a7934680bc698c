# The Qt runtime beside the program in bin/ (so the program and the tests run
# from there), and the target windows_folder: the program folder a product
# maker ships, Uninstaller/ in the build folder, zipped as
# Uninstaller-windows-<arch>.zip.

get_filename_component(windows_qt_prefix "${Qt5_DIR}/../../.." ABSOLUTE)
set(windows_bin ${CMAKE_BINARY_DIR}/bin)

# Qt: the modules the program links, and Svg for the SVG image plugin.
set(windows_runtime_files "")
foreach(module Core Gui Widgets Xml Svg)
    list(APPEND windows_runtime_files ${windows_qt_prefix}/bin/Qt5${module}.dll)
endforeach()
set(windows_plugins platforms/qwindows.dll imageformats/qsvg.dll styles/qwindowsvistastyle.dll)

# The MinGW runtime the compiler links against (posix thread model).
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    set(windows_gcc_dll libgcc_s_dw2-1.dll)
else()
    set(windows_gcc_dll libgcc_s_seh-1.dll)
endif()
foreach(dll ${windows_gcc_dll} libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
        # libwinpthread lies with the target's libraries, not the compiler's.
        find_file(found_${dll} ${dll} PATHS /usr/${CMAKE_CXX_COMPILER_TARGET} /usr/${MINGW_TRIPLET}/lib
                  NO_DEFAULT_PATH)
        set(found ${found_${dll}})
    endif()
    if(NOT found OR NOT EXISTS "${found}")
        message(FATAL_ERROR "The MinGW runtime ${dll} was not found")
    endif()
    list(APPEND windows_runtime_files ${found})
endforeach()

set(runtime_commands "")
foreach(file ${windows_runtime_files})
    list(APPEND runtime_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${windows_bin}/)
endforeach()
foreach(plugin ${windows_plugins})
    get_filename_component(dir ${plugin} DIRECTORY)
    list(APPEND runtime_commands
        COMMAND ${CMAKE_COMMAND} -E make_directory ${windows_bin}/${dir}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${windows_qt_prefix}/plugins/${plugin} ${windows_bin}/${dir}/)
endforeach()
add_custom_target(windows_runtime ALL ${runtime_commands}
    COMMENT "Copying the Qt and MinGW runtime beside the program")

# The shipped folder holds exactly these; the tests check it against the
# DLLs that its programs import.
set(folder ${CMAKE_BINARY_DIR}/Uninstaller)
set(zip ${CMAKE_BINARY_DIR}/Uninstaller-windows-${CMAKE_SYSTEM_PROCESSOR}.zip)
set(folder_commands
    COMMAND ${CMAKE_COMMAND} -E remove_directory ${folder}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}/rcc ${folder}/translations
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Uninstall> $<TARGET_FILE:Varnel> ${folder}/
    COMMAND ${CMAKE_COMMAND} -E copy ${windows_bin}/rcc/guiresource.rcc ${folder}/rcc/)
foreach(file ${windows_runtime_files})
    get_filename_component(name ${file} NAME)
    list(APPEND folder_commands COMMAND ${CMAKE_COMMAND} -E copy ${windows_bin}/${name} ${folder}/)
endforeach()
foreach(plugin ${windows_plugins})
    get_filename_component(dir ${plugin} DIRECTORY)
    list(APPEND folder_commands
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}/${dir}
        COMMAND ${CMAKE_COMMAND} -E copy ${windows_bin}/${plugin} ${folder}/${dir}/)
endforeach()
# Shipped stripped; the debug information stays in the build, in
# Uninstaller-debug/, linked from each file for crash analysis.
set(debug_folder ${CMAKE_BINARY_DIR}/Uninstaller-debug)
add_custom_target(windows_folder
    ${folder_commands}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${windows_bin}/translations -DDEST=${folder}/translations
            -P ${CMAKE_CURRENT_LIST_DIR}/copy-qm.cmake
    COMMAND ${CMAKE_COMMAND} -E remove_directory ${debug_folder}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DDEBUG_DIR=${debug_folder}
            -DOBJCOPY=${CMAKE_OBJCOPY} -DSTRIP=${CMAKE_STRIP}
            -P ${CMAKE_CURRENT_LIST_DIR}/finish-folder.cmake
    COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip Uninstaller
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DZIP=${zip} -P ${CMAKE_CURRENT_LIST_DIR}/folder-size.cmake
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DEPENDS Uninstall Varnel guiresource translations windows_runtime
    COMMENT "Making the Windows program folder Uninstaller/ and ${zip}"
    VERBATIM)
