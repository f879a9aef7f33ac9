# Windows specifics of the build (cross-compiled with mingw-w64).
#
# Debian's JUCE carries no image libraries of its own, so juce_graphics is
# compiled against the cross-built libpng and libjpeg-turbo and mingw's zlib.
# hidapi is a static library; QuellonCore only sees its header, because the
# demo links the simulated device in its place (see QuellonWindowsPackaging).

find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(hidapi CONFIG REQUIRED)

if(NOT ZLIB_LIBRARIES MATCHES "\\.a$" OR NOT PNG_LIBRARIES MATCHES "\\.a" OR NOT JPEG_LIBRARIES MATCHES "\\.a$")
    message(FATAL_ERROR "Static zlib, libpng and libjpeg are needed, found: ${ZLIB_LIBRARIES} ${PNG_LIBRARIES} ${JPEG_LIBRARIES}")
endif()

target_link_libraries(QuellonJuce PRIVATE PNG::PNG JPEG::JPEG ZLIB::ZLIB)
# mingw's headers lack parts of the DirectWrite interfaces JUCE uses; GDI renders the text instead.
target_compile_definitions(QuellonJuce PUBLIC JUCE_USE_DIRECTWRITE=0)

# hidapi::include holds <prefix>/include/hidapi, so sources say #include <hidapi.h> as on Linux.
target_link_libraries(QuellonCore PUBLIC hidapi::include)
