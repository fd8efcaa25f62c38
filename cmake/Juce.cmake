# JUCE comes from Debian's juce-modules-source unless an upstream source tree is given.
if(VANTOREL_JUCE_DIR)
    add_subdirectory("${VANTOREL_JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)
else()
    find_package(JUCE CONFIG REQUIRED)
endif()

if(VANTOREL_AAX_SDK_PATH)
    juce_set_aax_sdk_path("${VANTOREL_AAX_SDK_PATH}")
endif()
