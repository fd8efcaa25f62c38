# The plug-in, and the library that carries all of its own code.
#
# juce_add_plugin makes "Vantorel", a static library with the processor, the DSP,
# the editor and the JUCE modules they use; the format targets (VST3, LV2,
# Standalone, AAX) are thin wrappers that link it. The tests, the tools and the
# benchmarks link the same library through vantorel_link_core().

find_package(PkgConfig REQUIRED)
pkg_check_modules(VANTOREL_SYSTEM_CODECS REQUIRED IMPORTED_TARGET flac libpng libjpeg)
# FFTW computes the crossover convolutions' transforms; without it the framework's FFT does (slower).
pkg_check_modules(VANTOREL_FFTW IMPORTED_TARGET fftw3f)

set(vantorel_lv2_uri "https://quellmoor.com/plugins/vantorel")

set(vantorel_formats VST3 LV2 Standalone)
if(VANTOREL_AAX_SDK_PATH)
    list(APPEND vantorel_formats AAX)
endif()

set(vantorel_lv2_uri "https://quellmoor.com/plugins/vantorel")

juce_add_plugin(Vantorel
    PRODUCT_NAME "Vantorel"
    COMPANY_NAME "Quellmoor"
    COMPANY_WEBSITE "https://quellmoor.com"
    DESCRIPTION "Vantorel"
    BUNDLE_ID "com.Quellmoor.Vantorel"
    AAX_IDENTIFIER "com.Quellmoor.Vantorel"
    PLUGIN_MANUFACTURER_CODE Manu
    PLUGIN_CODE Es9h
    VERSION "${PROJECT_VERSION}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx Dynamics
    AAX_CATEGORY ePlugInCategory_Dynamics
    LV2URI "${vantorel_lv2_uri}"
    COPY_PLUGIN_AFTER_BUILD FALSE
    FORMATS ${vantorel_formats})

file(GLOB vantorel_sources CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/Source/*.cpp"
    "${PROJECT_SOURCE_DIR}/Source/*.h")
target_sources(Vantorel PRIVATE ${vantorel_sources})
target_include_directories(Vantorel PUBLIC "${PROJECT_SOURCE_DIR}/Source")

# Artwork and fonts, compiled into the namespace BinaryData.
file(GLOB vantorel_resources CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/Resources/*.png"
    "${PROJECT_SOURCE_DIR}/Resources/*.jpg"
    "${PROJECT_SOURCE_DIR}/Resources/*.ttf")
if(vantorel_resources)
    juce_add_binary_data(VantorelResources NAMESPACE BinaryData SOURCES ${vantorel_resources})
    set_target_properties(VantorelResources PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
    target_link_libraries(Vantorel PRIVATE VantorelResources)
endif()

target_compile_definitions(Vantorel
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_OGGVORBIS=0
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_INCLUDE_PNGLIB_CODE=0
        JUCE_INCLUDE_JPEGLIB_CODE=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        # Debian's JUCE replaces an LV2 URI not yet defined when its settings check
        # runs by the bare product name, a relative URI that hosts list but cannot
        # instantiate; defining it here makes the URI above the one compiled in.
        "JucePlugin_LV2URI=\"${vantorel_lv2_uri}\"")

target_link_libraries(Vantorel
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_formats
        juce::juce_dsp
        PkgConfig::VANTOREL_SYSTEM_CODECS
    PUBLIC
        juce::juce_recommended_config_flags)

if(VANTOREL_FFTW_FOUND)
    target_link_libraries(Vantorel PRIVATE PkgConfig::VANTOREL_FFTW)
    target_compile_definitions(Vantorel PRIVATE VANTOREL_USE_FFTW=1)

    # FFTW's planner is one per process; its thread library can make it safe for other
    # plug-ins in the same host that plan at the same time.
    find_library(VANTOREL_FFTW_THREADS fftw3f_threads HINTS ${VANTOREL_FFTW_LIBRARY_DIRS})
    if(VANTOREL_FFTW_THREADS)
        target_link_libraries(Vantorel PRIVATE ${VANTOREL_FFTW_THREADS})
        target_compile_definitions(Vantorel PRIVATE VANTOREL_FFTW_THREAD_SAFE_PLANNER=1)
    endif()
else()
    message(WARNING "fftw3f not found (Debian: libfftw3-dev): the convolutions use the framework's FFT")
endif()

# Our own code is held to strict warnings; JUCE's module code keeps its own. Without trapping
# math the compiler may evaluate both sides of a select, which lets it vectorise the loops of
# VectorMath.h; results are the same (we never read floating-point exceptions). No contraction
# into fused multiply-adds, except in the few loops marked VANTOREL_FUSED (VectorMath.h), which
# every path through the chain shares.
set_source_files_properties(${vantorel_sources} PROPERTIES
    COMPILE_OPTIONS "-Wall;-Wextra;-Wshadow;-Wnon-virtual-dtor;-Wconversion;-Wno-sign-conversion;-fno-trapping-math;-ffp-contract=off")

# GCC and clang note every function that returns an eight-float vector without AVX, whose calling
# convention differs for them. Ours (LowBandLanes.h) are all inlined: no such value crosses a
# call, so the note is off here and in everything that includes the header.
target_compile_options(Vantorel PUBLIC $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wno-psabi>)

# clang puts a sanitizer's runtime into executables only: a plug-in library built
# with it takes the runtime from the instrumented program that loads it, so its
# sanitizer symbols must stay unresolved at link time (JUCE links with -z defs).
if(VANTOREL_SANITIZER AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    foreach(format_target IN ITEMS Vantorel_LV2 Vantorel_VST3)
        if(TARGET ${format_target})
            target_link_options(${format_target} PRIVATE -Wl,-z,undefs)
        endif()
    endforeach()
endif()

if(TARGET Vantorel_LV2)
    # Debian's JUCE falls back to the bare plug-in name as URI unless the URI is
    # defined before its settings check runs; hosts cannot open a relative URI.
    target_compile_definitions(Vantorel_LV2 PRIVATE JucePlugin_LV2URI="${vantorel_lv2_uri}")

    # LV2 hosts group plug-ins by class: advertise the compressor class next to lv2:Plugin.
    add_custom_command(TARGET Vantorel_LV2 POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -DTTL_DIR=$<TARGET_FILE_DIR:Vantorel_LV2>
                -P "${PROJECT_SOURCE_DIR}/cmake/Lv2Class.cmake"
        VERBATIM)
endif()

# Links the plug-in's library into a test, tool or benchmark.
function(vantorel_link_core target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Vantorel,INCLUDE_DIRECTORIES>)
    target_link_libraries(${target} PRIVATE Vantorel)
endfunction()
