/*
 * Loads a whole file through the engine's file system as bytes.
 */
#include "sources/shell_files.h"

#include "vadu/filesystem.h"

std::optional<std::vector<uint8_t>> ReadWholeFile(const vadu::filesystem::String& path)
{
    std::unique_ptr<vadu::Stream> stream = vadu::filesystem::open(path);
    if (!stream || !stream->is_good())
        return std::nullopt;
    std::vector<uint8_t> bytes(stream->get_size());
    uint32_t got = 0;
    // A read may return less than asked; a zero read ends the loop and the vector shrinks to what
    // arrived.
    while (got < bytes.size()) {
        const uint32_t chunk = stream->read(bytes.data() + got, static_cast<uint32_t>(bytes.size() - got));
        if (chunk == 0)
            break;
        got += chunk;
    }
    bytes.resize(got);
    return bytes;
}
