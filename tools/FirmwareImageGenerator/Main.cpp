// Writes the Quellon firmware image, version 0.53, as Intel HEX text.
//
// Regenerate the committed image after changing this tool:
//     cmake --build <build dir> --target regenerate_firmware_image
// or run it by hand:
//     FirmwareImageGenerator resources/vt_quell_v053.hex
// The tests check that the committed file is exactly what this tool writes.

#include <fstream>
#include <iostream>

#include "FirmwareImage.h"

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: FirmwareImageGenerator <output .hex file>\n";
        return 2;
    }

    const auto text = FirmwareImage().makeText();
    std::ofstream out (argv[1], std::ios::binary | std::ios::trunc);
    out.write (text.data(), (std::streamsize) text.size());
    out.close();

    if (! out)
    {
        std::cerr << "could not write " << argv[1] << "\n";
        return 1;
    }

    return 0;
}
