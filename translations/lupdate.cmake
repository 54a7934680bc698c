# Brings the .ts files up to date with the texts the sources mark for translation.
#
#   cmake -DLUPDATE=<lupdate> -DSOURCE_DIR=<top folder> [-DCHECK_DIR=<folder>] -P lupdate.cmake
#
# Messages no longer in the sources stay, marked vanished, with their translations.
# The files carry no source locations, so code that only moves changes nothing.
# With CHECK_DIR the committed files stay as they are: copies in CHECK_DIR are
# updated instead, and any copy that changed fails the run (the files are stale).
foreach(required LUPDATE SOURCE_DIR)
    if(NOT ${required})
        message(FATAL_ERROR "lupdate.cmake: -D${required}=... is missing")
    endif()
endforeach()

set(ts_dir ${SOURCE_DIR}/translations)
# The sources include their headers from the top folder; lupdate needs them to
# see the namespaces, which are part of each context's name.
set(options -silent -locations none -no-ui-lines -extensions cpp,h,ui -I ${SOURCE_DIR})

set(stale "")
# The catalogue NAME_<language>.ts of the texts in the given source folders.
function(update name)
    set(folders "")
    foreach(folder ${ARGN})
        list(APPEND folders ${SOURCE_DIR}/${folder})
    endforeach()
    set(files ${ts_dir}/${name}_en.ts ${ts_dir}/${name}_zh.ts)
    if(CHECK_DIR)
        file(MAKE_DIRECTORY ${CHECK_DIR})
        file(COPY ${files} DESTINATION ${CHECK_DIR})
        set(files ${CHECK_DIR}/${name}_en.ts ${CHECK_DIR}/${name}_zh.ts)
    endif()
    execute_process(COMMAND ${LUPDATE} ${options} ${folders} -ts ${files} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "lupdate failed (${result}) on ${name}")
    endif()
    if(CHECK_DIR)
        foreach(language en zh)
            execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                ${ts_dir}/${name}_${language}.ts ${CHECK_DIR}/${name}_${language}.ts RESULT_VARIABLE differs)
            if(differs)
                list(APPEND stale ${name}_${language}.ts)
            endif()
        endforeach()
        set(stale ${stale} PARENT_SCOPE)
    endif()
endfunction()

# The program's texts, and the widget library's, which ships a catalogue of its own.
update(uninstaller app base config engine platform ui)
update(varnel controls)

if(stale)
    message(FATAL_ERROR "Not up to date with the sources: ${stale} (lupdate's version is in ${CHECK_DIR}). "
        "Run `cmake --build <build> --target lupdate`, then translate what it marks unfinished.")
endif()
