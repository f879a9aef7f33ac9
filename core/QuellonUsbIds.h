#pragma once

/** How a Quellon shows itself on USB. */
namespace QuellonUsbIds
{
constexpr int vendorId = 0x04D8; // 1240
constexpr int applicationProductId = 0xF0A0; // 61600: running its normal firmware
constexpr int bootloaderProductId = 0xF0A1; // 61601: in its bootloader
} // namespace QuellonUsbIds
