#pragma once

#include <string>

#include "IntelHexWriter.h"
#include "MipsCodeSynthesizer.h"

/** The Quellon's firmware image, version 0.53, as Intel HEX text.

    The layout follows what the device's toolchain makes of this firmware: the
    configuration words first, then the start-up code, the exception handler,
    the general exception vector, the interrupt vector table, the program
    sections in address order, and last the build stamp, which the linker places
    in a word it leaves free between two program sections.
*/
class FirmwareImage
{
public:
    FirmwareImage();

    std::string makeText();

private:
    void writeConfigurationWords();
    void writeStartupCode();
    void writeExceptionHandler();
    void writeExceptionVector();
    void writeInterruptVectors();
    void writeProgramSections();
    void writeBuildStamp();

    IntelHexWriter writer;
    MipsCodeSynthesizer code;
};
