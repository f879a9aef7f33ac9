# Warnings for the program's own code. JUCE's headers come in as system
# headers, so these flags only ever speak about our sources.
function(quellon_enable_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra)
        # In a batch of files compiled as one, GCC takes every file but the batch's own for
        # a header, and warns that a test fixture in a file's anonymous namespace is used as
        # a base there.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE $<$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>:-Wno-subobject-linkage>)
        endif()
    endif()
endfunction()
