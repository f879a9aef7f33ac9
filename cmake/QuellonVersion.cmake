# The versions, set once in the top CMakeLists.txt (project VERSION and
# QUELLON_FIRMWARE_VERSION), and what the rest of the build takes from them:
# - the target QuellonVersion, whose users include <QuellonVersion.h>;
# - checks that the files which cannot be generated name the same versions: the
#   Debian changelog (dpkg's own source for the package version) and the
#   firmware's changelog, which is compiled into the programs.

function(_quellon_check_debian_changelog)
    set(changelog "${PROJECT_SOURCE_DIR}/debian/changelog")
    if(NOT EXISTS "${changelog}")
        return()
    endif()
    file(STRINGS "${changelog}" first_line LIMIT_COUNT 1)
    if(NOT first_line MATCHES "^[a-z0-9.+-]+ \\(([^)]+)\\)")
        message(FATAL_ERROR "debian/changelog: no version in its first line: ${first_line}")
    endif()
    # Upstream version: without an epoch and without a Debian revision.
    string(REGEX REPLACE "^[0-9]+:" "" upstream "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")
    if(NOT upstream STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "debian/changelog is at version ${upstream}, CMakeLists.txt at ${PROJECT_VERSION}: "
                            "add a changelog entry (dch -v ${PROJECT_VERSION}) or correct project(VERSION)")
    endif()
endfunction()

function(_quellon_check_firmware_changelog)
    set(changelog "${PROJECT_SOURCE_DIR}/resources/Quellon_changelog.txt")
    file(STRINGS "${changelog}" first_line LIMIT_COUNT 1)
    if(NOT first_line MATCHES "^>> firmware version ([0-9.]+) ")
        message(FATAL_ERROR "resources/Quellon_changelog.txt: no firmware version in its first line: ${first_line}")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL QUELLON_FIRMWARE_VERSION)
        message(FATAL_ERROR "The firmware's changelog starts at version ${CMAKE_MATCH_1}, "
                            "QUELLON_FIRMWARE_VERSION is ${QUELLON_FIRMWARE_VERSION}")
    endif()
endfunction()

_quellon_check_debian_changelog()
_quellon_check_firmware_changelog()

set(QUELLON_VERSION_INCLUDE_DIR "${PROJECT_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/QuellonVersion.h.in" "${QUELLON_VERSION_INCLUDE_DIR}/QuellonVersion.h" @ONLY)
add_library(QuellonVersion INTERFACE)
target_include_directories(QuellonVersion INTERFACE "${QUELLON_VERSION_INCLUDE_DIR}")
