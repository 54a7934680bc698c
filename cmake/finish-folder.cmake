# Makes the shipped Windows folder ready: every program file stripped, with its
# debug information kept apart for crash analysis, then signed where the maker
# gives a certificate. Run with cmake -P:
#
#   -DFOLDER=dir -DDEBUG_DIR=dir -DOBJCOPY=tool -DSTRIP=tool  strip and keep the debug information
#   -DFOLDER=dir -DSIGN_ONLY=ON                              only sign
#
# Signing: UNINSTALLER_SIGN_PKCS12 names the maker's PKCS#12 file,
# UNINSTALLER_SIGN_PASSWORD its password, UNINSTALLER_SIGN_TIMESTAMP an optional
# timestamp server (RFC 3161). Without UNINSTALLER_SIGN_PKCS12 nothing is signed.
# The password reaches osslsigncode through a file of this user's only, never
# on a command line that other users' processes can read.

if(NOT SIGN_ONLY)
    file(GLOB_RECURSE binaries LIST_DIRECTORIES false RELATIVE ${FOLDER} ${FOLDER}/*.exe ${FOLDER}/*.dll)
    foreach(binary ${binaries})
        set(file ${FOLDER}/${binary})
        set(debug ${DEBUG_DIR}/${binary}.debug)
        get_filename_component(debug_folder ${debug} DIRECTORY)
        file(MAKE_DIRECTORY ${debug_folder})
        execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${file} ${debug} RESULT_VARIABLE failed)
        if(NOT failed)
            execute_process(COMMAND ${STRIP} --strip-unneeded ${file} RESULT_VARIABLE failed)
        endif()
        if(NOT failed)
            # gdb and the crash tools find the debug file by this link.
            execute_process(COMMAND ${OBJCOPY} --add-gnu-debuglink=${debug} ${file}
                            WORKING_DIRECTORY ${debug_folder} RESULT_VARIABLE failed)
        endif()
        if(failed)
            message(FATAL_ERROR "Could not strip ${binary}")
        endif()
    endforeach()
endif()

if(NOT "$ENV{UNINSTALLER_SIGN_PKCS12}" STREQUAL "")
    find_program(OSSLSIGNCODE osslsigncode)
    if(NOT OSSLSIGNCODE)
        message(FATAL_ERROR "Signing needs osslsigncode (package osslsigncode)")
    endif()
    string(RANDOM LENGTH 12 token)
    set(pass_file ${FOLDER}/../.sign-${token})
    file(WRITE ${pass_file} "")
    file(CHMOD ${pass_file} PERMISSIONS OWNER_READ OWNER_WRITE)
    file(WRITE ${pass_file} "$ENV{UNINSTALLER_SIGN_PASSWORD}")
    set(timestamp "")
    if(NOT "$ENV{UNINSTALLER_SIGN_TIMESTAMP}" STREQUAL "")
        set(timestamp -ts $ENV{UNINSTALLER_SIGN_TIMESTAMP})
    endif()
    foreach(name Uninstall.exe Varnel.dll)
        set(file ${FOLDER}/${name})
        execute_process(COMMAND ${OSSLSIGNCODE} sign -pkcs12 $ENV{UNINSTALLER_SIGN_PKCS12}
                                -readpass ${pass_file} -h sha256 -n Uninstaller ${timestamp}
                                -in ${file} -out ${file}.signed
                        RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
        if(failed)
            file(REMOVE ${pass_file} ${file}.signed)
            message(FATAL_ERROR "Signing ${name} failed:\n${out}")
        endif()
        file(RENAME ${file}.signed ${file})
    endforeach()
    file(REMOVE ${pass_file})
    message(STATUS "Signed Uninstall.exe and Varnel.dll")
endif()
