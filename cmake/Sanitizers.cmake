# Sanitizer builds apply to every target, JUCE's own module code included,
# so that the instrumented runtime sees every access.
if(VANTOREL_SANITIZER STREQUAL "address")
    # Undefined behaviour stays recoverable so that the runtime can honour the
    # suppressions in cmake/ubsan.supp (findings in JUCE's own code); the
    # runs set UBSAN_OPTIONS=halt_on_error=1, so anything else still stops them.
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(VANTOREL_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT VANTOREL_SANITIZER STREQUAL "")
    message(FATAL_ERROR "VANTOREL_SANITIZER must be empty, 'address' or 'thread'")
endif()

# Fuzzing: every object carries libFuzzer's coverage instrumentation, so the
# fuzz targets in fuzz/ see which paths (in the plug-in and in JUCE's parsers)
# an input reaches. Other programs of such a build simply ignore it.
if(VANTOREL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VANTOREL_FUZZ needs clang (libFuzzer): configure with CMAKE_CXX_COMPILER=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
