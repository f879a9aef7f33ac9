#pragma once

/** An open file as the system hands it out: a HANDLE on Windows, a descriptor elsewhere. */
#ifdef _WIN32
using FileHandle = void*;
#else
using FileHandle = int;
#endif
