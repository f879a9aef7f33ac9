# Turns the program's 256 px PNG into a Windows icon with 256, 48, 32 and 16 px
# images, all 32 bits per pixel (the 256 px one PNG-compressed, as Windows
# expects for that size).
#
#   cmake -DCONVERT=/usr/bin/convert -DSOURCE=icon.png -DOUTPUT=out.ico -P MakeIcon.cmake

foreach(var CONVERT SOURCE OUTPUT)
    if(NOT ${var})
        message(FATAL_ERROR "MakeIcon.cmake needs -D${var}=...")
    endif()
endforeach()

# ImageMagick would otherwise store a palette PNG for a simple picture.
execute_process(
    COMMAND "${CONVERT}" "${SOURCE}" -background none
            -define icon:auto-resize=256,48,32,16
            -define png:format=png32
            "${OUTPUT}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "${CONVERT} could not make ${OUTPUT} from ${SOURCE}")
endif()
