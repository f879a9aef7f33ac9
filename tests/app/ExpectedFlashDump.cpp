// Prints the flash contents that the embedded image describes, in the simulated
// device's dump format, so that a test can compare a dump with it byte for byte.
#include "sim/QuellonSim.h"

#include <BinaryData.h>
#include <iostream>

int main()
{
    const std::string image (BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize);
    std::cout << QuellonSim::formatDump (QuellonSim::imageMemoryMap (image));
    return 0;
}
