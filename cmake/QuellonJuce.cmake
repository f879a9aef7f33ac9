# JUCE's modules, each compiled once, into two static libraries:
#  - QuellonJuceCore: juce_core and juce_events, all that the update engine and
#    the command line may use;
#  - QuellonJuceGui: the GUI modules on top of it, for the window and the tools.
# Targets that link one of them see JUCE's headers (as system headers) and the
# module settings the library was compiled with.

set(quellon_juce_settings
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_STANDALONE_APPLICATION=1
    JUCE_MODAL_LOOPS_PERMITTED=1)

# quellon_export_juce_usage(<target>): what the target was compiled with becomes
# what its users are compiled with.
function(quellon_export_juce_usage target)
    target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    target_include_directories(${target} SYSTEM INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

add_library(QuellonJuceCore STATIC)
target_link_libraries(QuellonJuceCore
    PRIVATE
        juce::juce_core
        juce::juce_events
    PUBLIC
        juce::juce_recommended_config_flags)
target_compile_definitions(QuellonJuceCore PRIVATE ${quellon_juce_settings})
quellon_export_juce_usage(QuellonJuceCore)
# A module's files are written to be compiled one at a time.
set_target_properties(QuellonJuceCore PROPERTIES UNITY_BUILD OFF)

# A directory of its own: JUCE's GUI modules bring juce_core and juce_events
# along as sources, which that directory marks as already compiled.
add_subdirectory("${CMAKE_CURRENT_LIST_DIR}/juce-gui" juce-gui)
