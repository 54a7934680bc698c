# Sanitizer builds of the Linux program and its tests.
#
# UNINSTALLER_SANITIZE=address|thread makes this tree one: every target built
# with AddressSanitizer and UndefinedBehaviorSanitizer, or ThreadSanitizer,
# at -O1 with frame pointers; no Windows build, no Wine tests, no benchmarks.
#
# UNINSTALLER_SANITIZER_BUILDS=ON (scripts/bootstrap --tests sets it) makes
# the normal tree build the two into sanitize-address/ and sanitize-thread/ of
# its build folder and register their tests beside its own: every unit, gui,
# e2e and hostile test once more as asan_<name> (label asan), the tests that
# run the worker thread as tsan_<name> (label tsan). With clang it also builds
# the fuzz tree (sanitize-fuzz/) and runs each fuzz target for
# UNINSTALLER_FUZZ_SECONDS (label fuzz).
set(UNINSTALLER_SANITIZE "" CACHE STRING "Build for a sanitizer run: address (with undefined), thread or fuzz")
option(UNINSTALLER_SANITIZER_BUILDS "Build the sanitizer trees and register their tests" OFF)
set(UNINSTALLER_FUZZ_SECONDS 60 CACHE STRING "How long each fuzz target runs in the test run")

set(uninstaller_sanitizer_dir ${CMAKE_CURRENT_LIST_DIR}/../tests/sanitizers)
get_filename_component(uninstaller_sanitizer_dir ${uninstaller_sanitizer_dir} ABSOLUTE)

if(UNINSTALLER_SANITIZE STREQUAL "address")
    set(flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(UNINSTALLER_SANITIZE STREQUAL "thread")
    set(flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(UNINSTALLER_SANITIZE STREQUAL "fuzz")
    # clang's libFuzzer: coverage for every target, the engine linked into
    # the fuzz targets only (tests/fuzz).
    set(flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(UNINSTALLER_SANITIZE)
    message(FATAL_ERROR "UNINSTALLER_SANITIZE: address or thread, not ${UNINSTALLER_SANITIZE}")
endif()
if(UNINSTALLER_SANITIZE)
    add_compile_options(${flags} -O1 -g)
    # Qt Test's blacklist, read beside the test programs: one case compares a
    # child's whole output, and where the child cannot read /proc (on purpose)
    # the sanitizer's runtime writes its own warnings into it.
    file(WRITE ${CMAKE_BINARY_DIR}/tests/BLACKLIST "[unreadableProcessList]\n*\n")
    add_link_options(${flags})
    set(UNINSTALLER_WINDOWS OFF CACHE BOOL "" FORCE)
endif()

# The tests of the sanitizer trees, registered in the normal tree. The
# sanitizers' options (with the suppressions of Qt's own reports) come with
# the environment; the test runners pass them on to the program.
set(uninstaller_sanitizer_env
    "ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:abort_on_error=0:exitcode=86:detect_stack_use_after_return=1:check_initialization_order=1"
    "LSAN_OPTIONS=suppressions=${uninstaller_sanitizer_dir}/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86"
    "TSAN_OPTIONS=suppressions=${uninstaller_sanitizer_dir}/tsan.supp:halt_on_error=0:exitcode=86:second_deadlock_stack=1")

# Tests that run threads (the engine's worker, the removal's pool, the window's full run), on
# the offscreen platform: the xcb platform's own threads (its event queue,
# Qt's D-Bus thread) hand data over inside Qt in ways ThreadSanitizer cannot
# see, so the real program under X is not among them.
set(uninstaller_tsan_tests tst_installprocessmgr tst_installingpage tst_mainwindow tst_treeremover tst_uninstallrun)

# Registers NAME's twin in the sanitizer trees that run it: COMMAND with
# @BUILD@ standing for the sanitizer tree; properties as the original's.
function(uninstaller_add_sanitized_test name)
    if(NOT UNINSTALLER_SANITIZER_BUILDS OR UNINSTALLER_SANITIZE)
        return()
    endif()
    cmake_parse_arguments(ARG "" "TIMEOUT" "COMMAND;ENVIRONMENT;LABELS;SKIP" ${ARGN})
    set(kinds address)
    if(name IN_LIST uninstaller_tsan_tests)
        list(APPEND kinds thread)
    endif()
    foreach(kind ${kinds})
        if(kind STREQUAL "address")
            set(prefix asan)
        else()
            set(prefix tsan)
        endif()
        set(tree ${CMAKE_BINARY_DIR}/sanitize-${kind})
        string(REPLACE "@BUILD@" "${tree}" command "${ARG_COMMAND}")
        add_test(NAME ${prefix}_${name} COMMAND ${command})
        # Instrumented runs are slower: twice the original's time.
        math(EXPR timeout "${ARG_TIMEOUT} * 2")
        set_tests_properties(${prefix}_${name} PROPERTIES
            ENVIRONMENT "${ARG_ENVIRONMENT};${uninstaller_sanitizer_env}"
            LABELS "${prefix}" TIMEOUT ${timeout})
        if(ARG_SKIP)
            set_tests_properties(${prefix}_${name} PROPERTIES SKIP_RETURN_CODE ${ARG_SKIP})
        endif()
    endforeach()
endfunction()

if(UNINSTALLER_SANITIZER_BUILDS AND NOT UNINSTALLER_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
    include(ExternalProject)
    foreach(kind address thread)
        if(kind STREQUAL "thread")
            # Only what the threaded tests need.
            set(targets --target translations guiresource ${uninstaller_tsan_tests})
        else()
            set(targets)
        endif()
        ExternalProject_Add(sanitize_${kind}
            SOURCE_DIR ${CMAKE_SOURCE_DIR}
            BINARY_DIR ${CMAKE_BINARY_DIR}/sanitize-${kind}
            CMAKE_ARGS
                -DCMAKE_BUILD_TYPE=Release
                -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG
                -DUNINSTALLER_SANITIZE=${kind}
                -DUNINSTALLER_WERROR=${UNINSTALLER_WERROR}
            BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> ${targets}
            BUILD_ALWAYS ON
            INSTALL_COMMAND ""
            TEST_COMMAND "")
    endforeach()
endif()

if(UNINSTALLER_SANITIZER_BUILDS AND NOT UNINSTALLER_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
    find_program(UNINSTALLER_CLANGXX clang++)
    set(fuzz_tree ${CMAKE_BINARY_DIR}/sanitize-fuzz)
    set(fuzz_targets fuzz_appconfig fuzz_installpath)
    if(UNINSTALLER_CLANGXX)
        ExternalProject_Add(sanitize_fuzz
            SOURCE_DIR ${CMAKE_SOURCE_DIR}
            BINARY_DIR ${fuzz_tree}
            CMAKE_ARGS
                -DCMAKE_CXX_COMPILER=${UNINSTALLER_CLANGXX}
                -DCMAKE_BUILD_TYPE=Release
                -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG
                -DUNINSTALLER_SANITIZE=fuzz
                -DUNINSTALLER_WERROR=OFF
            BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${fuzz_targets}
            BUILD_ALWAYS ON
            INSTALL_COMMAND ""
            TEST_COMMAND "")
    endif()
    foreach(target ${fuzz_targets})
        string(REPLACE "fuzz_" "" corpus ${target})
        # New inputs go to the first folder, the seeds stay as they are.
        file(MAKE_DIRECTORY ${fuzz_tree}/corpus/${corpus})
        add_test(NAME ${target}
            COMMAND ${fuzz_tree}/fuzz/${target}/${target}
                -max_total_time=${UNINSTALLER_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=1024
                -malloc_limit_mb=256 -print_final_stats=1
                ${fuzz_tree}/corpus/${corpus} ${uninstaller_sanitizer_dir}/../fuzz/corpus/${corpus})
        math(EXPR timeout "${UNINSTALLER_FUZZ_SECONDS} * 2 + 120")
        set_tests_properties(${target} PROPERTIES LABELS fuzz TIMEOUT ${timeout}
            ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8;QT_QPA_PLATFORM=offscreen;${uninstaller_sanitizer_env}")
    endforeach()
endif()
