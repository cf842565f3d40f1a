// Test firmware images for the bootloader, written by rdr-sim --make-firmware.
#pragma once

#include <string>

#include "options.h"

namespace rdrsim::program {

// The image: the header "RDR-FW1" and a zero, then the chunks, each filled with a pattern of its
// own, enciphered under the key. False (and a message on stderr) when the file cannot be written.
bool WriteFirmwareImage(const Options& options);

}  // namespace rdrsim::program
