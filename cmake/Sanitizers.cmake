# Sanitizer builds apply to every target, JUCE's own module code included,
# so that the instrumented runtime sees every access.
if(VANTOREL_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(VANTOREL_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT VANTOREL_SANITIZER STREQUAL "")
    message(FATAL_ERROR "VANTOREL_SANITIZER must be empty, 'address' or 'thread'")
endif()
