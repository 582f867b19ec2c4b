#pragma once

// Whole-file reads through the engine's file system, which the shell's data classes share.

#include <cstdint>
#include <optional>
#include <vector>

#include "vadu/path.h"
#include "vadu/string.h"

// The whole file through the current file system; nothing when it does not open.
std::optional<std::vector<uint8_t>> ReadWholeFile(const vadu::filesystem::String& path);
