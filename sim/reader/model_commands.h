// What each reader model answers: the common commands and the model's own.
#pragma once

#include <optional>
#include <string>

#include "command_table.h"

namespace rdrsim {

// `version`: a reader whose version text holds "vanta" (any case) has SAM slots, whatever its
// model; so has every Polyband.
CommandTable ModelCommands(Model model, const std::string& version);
bool HasSamSlots(Model model, const std::string& version);

// A binary frame of a chunk's size, to the bootloader: a chunk, no command bytes.
CommandEntry ChunkCommand();

// The line a continuous read sends now: the UID of the card the reader finds (ascii: in hex
// digits), or nothing.
std::optional<Bytes> ContinuousLine(ReaderState& reader);

}  // namespace rdrsim
