#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

/** SHA-256 (FIPS 180-4), so that a record names the very image it programmed. */
namespace Sha256
{
std::array<uint8_t, 32> of (const void* data, size_t size);

/** The digest as 64 lower-case hex digits, as sha256sum prints it. */
std::string hexOf (const void* data, size_t size);
} // namespace Sha256
