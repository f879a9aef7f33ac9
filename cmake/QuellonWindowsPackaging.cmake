# quellon_windows_packaging(<target> [DESCRIPTION <text>])
#
# Makes a JUCE app target, or a plain console executable, a self-contained
# Windows executable:
# - our own resource script (version information, icon groups IDI_ICON1 and
#   IDI_ICON2, application manifest) takes the place of the one JUCE
#   generates, which would bring a second VERSION resource;
# - everything is linked statically, so only Windows' own DLLs are imported;
# - the executable lands in <build dir>/bin.

set(QUELLON_WINDOWS_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/app/windows")

# The owners' README.txt of the release archive (scripts/build-windows.sh packs it).
configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in" "${PROJECT_BINARY_DIR}/windows/README.txt" @ONLY NEWLINE_STYLE CRLF)

function(_quellon_windows_icon out_icon)
    set(icon "${PROJECT_BINARY_DIR}/windows/VTQuellonUpdater.ico")
    if(NOT TARGET QuellonWindowsIcon)
        find_program(QUELLON_CONVERT convert PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH REQUIRED)
        set(source "${PROJECT_SOURCE_DIR}/resources/icon.png")
        set(script "${QUELLON_WINDOWS_PACKAGING_DIR}/MakeIcon.cmake")
        add_custom_command(OUTPUT "${icon}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/windows"
            COMMAND "${CMAKE_COMMAND}" -DCONVERT=${QUELLON_CONVERT} -DSOURCE=${source} -DOUTPUT=${icon} -P "${script}"
            DEPENDS "${source}" "${script}"
            COMMENT "Making the Windows icon from icon.png"
            VERBATIM)
        add_custom_target(QuellonWindowsIcon DEPENDS "${icon}")
    endif()
    set(${out_icon} "${icon}" PARENT_SCOPE)
endfunction()

function(_quellon_drop_juce_resource_script target)
    get_target_property(generated_dir ${target} JUCE_GENERATED_SOURCES_DIRECTORY)
    if(NOT generated_dir)
        return() # a plain executable (the command line): JUCE generated nothing for it
    endif()
    get_target_property(sources ${target} SOURCES)
    set(juce_rc "${generated_dir}/resources.rc")
    if(NOT juce_rc IN_LIST sources)
        message(FATAL_ERROR "${target}: JUCE's resource script ${juce_rc} not found among its sources")
    endif()
    list(REMOVE_ITEM sources "${juce_rc}")
    set_property(TARGET ${target} PROPERTY SOURCES ${sources})
endfunction()

function(quellon_windows_packaging target)
    cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
    if(NOT ARG_DESCRIPTION)
        set(ARG_DESCRIPTION "VT Quellon Updater")
    endif()

    _quellon_windows_icon(icon)
    _quellon_drop_juce_resource_script(${target})

    get_target_property(output_name ${target} OUTPUT_NAME)
    if(NOT output_name)
        set(output_name "${target}")
    endif()
    set(QUELLON_RC_TARGET "${output_name}")
    set(QUELLON_RC_DESCRIPTION "${ARG_DESCRIPTION}")
    set(QUELLON_RC_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
    set(QUELLON_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
    set(QUELLON_RC_VERSION_QUAD "${QUELLON_RC_VERSION}.0")
    set(QUELLON_RC_ICON "${icon}")
    set(QUELLON_RC_MANIFEST "${PROJECT_BINARY_DIR}/windows/VTQuellonUpdater.manifest")
    configure_file("${QUELLON_WINDOWS_PACKAGING_DIR}/VTQuellonUpdater.manifest.in" "${QUELLON_RC_MANIFEST}" @ONLY)
    set(rc_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_windows.rc")
    configure_file("${QUELLON_WINDOWS_PACKAGING_DIR}/VTQuellonUpdater.rc.in" "${rc_file}" @ONLY)

    target_sources(${target} PRIVATE "${rc_file}")
    set_source_files_properties("${rc_file}" PROPERTIES OBJECT_DEPENDS "${icon};${QUELLON_RC_MANIFEST}")
    add_dependencies(${target} QuellonWindowsIcon)

    # No link time in the PE header: the same sources give the same bytes.
    target_link_options(${target} PRIVATE -static -Wl,--no-insert-timestamp)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
endfunction()
