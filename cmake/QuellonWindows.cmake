# Windows specifics of the build (cross-compiled with mingw-w64).
#
# Debian's JUCE carries no image libraries of its own, so juce_graphics is
# compiled against the cross-built libpng and libjpeg-turbo and mingw's zlib.
# hidapi is a static library; the libraries only see its header, because the
# demo links the simulated device in its place (see QuellonWindowsPackaging).

find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(hidapi CONFIG REQUIRED)

if(NOT ZLIB_LIBRARIES MATCHES "\\.a$" OR NOT PNG_LIBRARIES MATCHES "\\.a" OR NOT JPEG_LIBRARIES MATCHES "\\.a$")
    message(FATAL_ERROR "Static zlib, libpng and libjpeg are needed, found: ${ZLIB_LIBRARIES} ${PNG_LIBRARIES} ${JPEG_LIBRARIES}")
endif()

target_link_libraries(QuellonJuceCore PRIVATE ZLIB::ZLIB)
target_link_libraries(QuellonJuceGui PRIVATE PNG::PNG JPEG::JPEG)
# JUCE has no DirectWrite support under mingw (it warns and draws text with GDI): say so up front.
target_compile_definitions(QuellonJuceGui PRIVATE JUCE_USE_DIRECTWRITE=0)

# <hidapi.h> is seen by every target from here on, as a system header: the engine's
# HidDevice.h includes it, and every program and test that links the engine sees that.
get_target_property(QUELLON_HIDAPI_INCLUDE_DIRS hidapi::include INTERFACE_INCLUDE_DIRECTORIES)
include_directories(SYSTEM ${QUELLON_HIDAPI_INCLUDE_DIRS})
