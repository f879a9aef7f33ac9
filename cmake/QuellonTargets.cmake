# Warnings for the program's own code. JUCE's headers come in as system
# headers, so these flags only ever speak about our sources.
function(quellon_enable_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra)
    endif()
endfunction()
