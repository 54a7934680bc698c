# The running check looks at every process of the machine by its program's
# name: the sanitizer build's copy of this test, of the same name, must not
# run beside it.
foreach(test tst_runningclient asan_tst_runningclient tsan_tst_runningclient)
    if(TEST ${test})
        set_tests_properties(${test} PROPERTIES RESOURCE_LOCK process_list)
    endif()
endforeach()
