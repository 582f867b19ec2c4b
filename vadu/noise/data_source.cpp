/*
 * Opens a named sound by trying a WAV, an MP3 and an XM opener in turn, and collects why each file
 * that exists was refused. It also implements the WAV side of that. A parser checks the RIFF
 * header and reads integer PCM bytes. A reference-counted cache shares one WavData per path among
 * WavDataSource objects, and a source hands out windows of frames. Channels copy samples through
 * convert_samples, which picks one of sixteen width-pair converters; each converter left-aligns a
 * sample in 32 bits, masks it and writes its top bytes back out. Each acquire of a WavData needs
 * one release, which WavDataSource does in its constructor and destructor.
 */
#include "vadu/noise/data_source.h"
#include "vadu/noise/mp3/mp3_data_source.h"
#include "vadu/noise/module/module_data_source.h"

#include "vadu/log.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace vadu::noise {

namespace {

// ---- openers, tried in order by create_data_source ----

DataSource* open_wav(const filesystem::String& name, String& why)
{
    // Constructing the source acquires the cached entry. On refusal, destroying the unique_ptr
    // releases it again, so a refused file stays cached only while another source holds it.
    auto source = std::make_unique<WavDataSource>(name);
    if (source->is_loaded())
        return source.release();
    // An empty problem means no file of that name opened, which adds nothing. Each reason ends in
    // "; " so that create_data_source can cut the last one.
    if (!source->problem().empty())
        why += String("\"") + (name + ".wav").get_text() + "\": " + source->problem() + "; ";
    return nullptr;
}

DataSource* open_mp3(const filesystem::String& name, String& why)
{
    auto source = std::make_unique<Mp3DataSource>(name);
    // Only an MP3 that exists but failed adds a reason; a missing one adds nothing, as with a
    // missing WAV.
    if (!source->failed())
        return source.release();
    if (source->found())
        why += String("\"") + (name + ".mp3").get_text() + "\": no MPEG audio layer III frame this decoder plays; ";
    return nullptr;
}

DataSource* open_module(const filesystem::String& name, String& why)
{
    auto source = std::make_unique<ModuleDataSource>(name);
    // found() separates a missing module, which adds no reason, from one the player refused.
    if (source->is_loaded())
        return source.release();
    if (source->found())
        why += String("\"") + (name + ".xm").get_text() + "\": not an XM module this player plays; ";
    return nullptr;
}

using Opener = DataSource* (*)(const filesystem::String& name, String& why);
// A WAV of a name wins over an MP3 of the same name, an MP3 over a module.
constexpr Opener openers[] = {&open_wav, &open_mp3, &open_module};

// ---- the WAV cache ----

std::map<filesystem::String, WavData*>* wav_cache = nullptr;

// Format tags compared with the tag at offset 20 of the header, or with the one taken from the
// extensible sub-format.
constexpr uint32_t pcm_tag = 1;
constexpr uint32_t float_tag = 3;
constexpr uint32_t extensible_tag = 0xFFFE;
// The extensible form's sub-format for integer PCM.
constexpr uint8_t pcm_sub_format[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Little-endian reads built byte by byte, so they depend neither on host byte order nor on
// alignment; at must have 4 (or 2) readable bytes.
uint32_t read_u32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}

uint16_t read_u16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// ---- converters ----

template <int SourceBytes>
int32_t read_aligned(const uint8_t* at)
{
    // 8-bit WAV samples are unsigned, so subtracting 128 makes them signed before the byte moves
    // to the top: 0x80 becomes 0 and 0x00 becomes 0x80000000.
    if constexpr (SourceBytes == 1) {
        return static_cast<int32_t>(static_cast<uint32_t>(at[0] - 128) << 24);
    } else {
        // Wider samples are assembled little-endian and shifted so their most significant byte
        // lands on top; 16-bit bytes 34 12 give 0x12340000.
        uint32_t value = 0;
        for (int i = 0; i < SourceBytes; ++i)
            value |= static_cast<uint32_t>(at[i]) << (8 * i);
        return static_cast<int32_t>(value << (8 * (4 - SourceBytes)));
    }
}

template <int DestinationBytes>
void write_aligned(uint8_t* at, uint32_t value)
{
    // Reverses read_aligned. One byte takes the top byte back to unsigned by adding 128; wider
    // widths write the top bytes little-endian, so 0x12340000 into 2 bytes gives 34 12.
    if constexpr (DestinationBytes == 1) {
        at[0] = static_cast<uint8_t>((value >> 24) + 128);
    } else {
        for (int i = 0; i < DestinationBytes; ++i)
            at[i] = static_cast<uint8_t>(value >> (8 * (4 - DestinationBytes + i)));
    }
}

template <int SourceBytes, int DestinationBytes>
void convert(const uint8_t* source, uint32_t source_stride, uint8_t* destination, uint32_t destination_stride,
             uint32_t mask, uint32_t count)
{
    // The strides let one loop pick a single channel out of interleaved frames and write it into
    // another interleaved layout.
    for (uint32_t i = 0; i < count; ++i) {
        // The mask drops low bits beyond the narrower of the two declared depths, so padding bits
        // in a container never reach the output.
        const uint32_t value = static_cast<uint32_t>(read_aligned<SourceBytes>(source)) & mask;
        write_aligned<DestinationBytes>(destination, value);
        source += source_stride;
        destination += destination_stride;
    }
}

uint32_t top_bits_mask(uint32_t bits)
{
    // Bits are clamped to 1..32, and 32 is handled apart because shifting a 32-bit value by 32 is
    // undefined; 12 bits gives ~(0xFFFFFFFF >> 12) = 0xFFF00000.
    bits = std::clamp<uint32_t>(bits, 1, 32);
    return bits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);
}

} // namespace

const SampleConverter sample_converters[16] = {
    &convert<1, 1>, &convert<1, 2>, &convert<1, 3>, &convert<1, 4>, &convert<2, 1>, &convert<2, 2>,
    &convert<2, 3>, &convert<2, 4>, &convert<3, 1>, &convert<3, 2>, &convert<3, 3>, &convert<3, 4>,
    &convert<4, 1>, &convert<4, 2>, &convert<4, 3>, &convert<4, 4>,
};

void convert_samples(const void* source, uint32_t source_stride, uint32_t source_bits, uint32_t source_bytes,
                     void* destination, uint32_t destination_stride, uint32_t destination_bits,
                     uint32_t destination_bytes, uint32_t count)
{
    // Widths outside 1..4 have no converter and leave the destination untouched.
    if (source_bytes < 1 || source_bytes > 4 || destination_bytes < 1 || destination_bytes > 4)
        return;
    const uint32_t mask = top_bits_mask(source_bits) & top_bits_mask(destination_bits);
    // Index example: a 3-byte source into a 2-byte destination is (3-1)*4 + 2-1 = 9, which is
    // convert<3, 2>.
    sample_converters[(source_bytes - 1) * 4 + destination_bytes - 1](
        static_cast<const uint8_t*>(source), source_stride, static_cast<uint8_t*>(destination), destination_stride,
        mask, count);
}

DataSource* create_data_source(const filesystem::String& name)
{
    return create_data_source(name, nullptr);
}

DataSource* create_data_source(const filesystem::String& name, String* why)
{
    // Reasons from every opener build up here, whether or not the caller asked for them.
    String reasons;
    for (Opener open : openers) {
        if (DataSource* source = open(name, reasons))
            return source;
    }
    if (why) {
        // No reason means no opener found a file, since each opener adds one only for a file that
        // is there.
        if (reasons.empty())
            *why = "no .wav, .mp3 or .xm file of that name";
        else
            *why = String(reasons.data(), reasons.data() + reasons.size() - 2); // without the last "; "
    }
    return nullptr;
}

// ---- WavData ----

WavData::WavData(const filesystem::String& path) : path_(path)
{
    // A path that does not open leaves loaded false and problem empty, which open_wav reads as no
    // file at all.
    if (std::unique_ptr<Stream> stream = filesystem::open(path))
        read(*stream);
    // A refused file is reported by whoever wanted it; a file that plays only in part
    // would otherwise go unnoticed.
    if (loaded && !problem.empty()) {
        // Without a log: the part there plays all the same.
        logs::note("WAV \"", path.get_text(), "\" ", problem, "\n");
    }
}

WavData::WavData() = default;

std::unique_ptr<WavData> WavData::read_stream(Stream& stream)
{
    // The constructor is private, so make_unique cannot reach it. The result has no path and never
    // enters the cache.
    std::unique_ptr<WavData> data(new WavData);
    data->read(stream);
    return data;
}

void WavData::read(Stream& stream_in)
{
    Stream* stream = &stream_in;
    // Says why the file is refused; a file that loads leaves it empty.
    auto refuse = [this](const char* why) { problem = why; };
    // Every refusal returns before the format fields and loaded are set at the end, so a refused
    // WavData keeps them at zero and get_length reports 0 frames. The 36 bytes run from "RIFF"
    // through the bit depth of the "fmt " chunk.
    uint8_t header[36];
    if (stream->read(header, sizeof(header)) != sizeof(header))
        return refuse("the header is cut short (a WAV header has 36 bytes and more)");
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return refuse("a bad header: not a RIFF WAVE file");
    if (std::memcmp(header + 12, "fmt ", 4) != 0)
        return refuse("a bad header: the \"fmt \" chunk does not come first");
    // The byte rate at offset 28 is not read.
    const uint32_t format_size = read_u32(header + 16);
    const uint32_t format_tag = read_u16(header + 20);
    const uint32_t file_channels = read_u16(header + 22);
    const uint32_t file_rate = read_u32(header + 24);
    const uint32_t file_align = read_u16(header + 32);
    const uint32_t file_bits = read_u16(header + 34);
    // Fewer than 16 bytes cannot hold the fields just read. The remainder counted next is what
    // lies past those 16, plus the pad of an odd size: 18 leaves 2, and 17 also leaves 2. It is
    // skipped after the coding checks.
    if (format_size < 16)
        return refuse("a bad header: the \"fmt \" chunk is shorter than 16 bytes");
    // A chunk of odd size is followed by a pad byte.
    uint32_t format_rest = format_size - 16 + (format_size & 1);
    // Only integer PCM is read: float or compressed data taken as integers plays as loud
    // noise. The extensible form says which coding it holds in its sub-format.
    uint32_t coding = format_tag;
    if (format_tag == extensible_tag) {
        // The 24 bytes come out of that remainder. They hold their own size field (at least 22),
        // then, at offset 8, the sub-format. Its first two bytes are taken as the coding, and its
        // other 14 must equal the table's last 14; otherwise the coding becomes 0xFFFF, which
        // matches neither tag and is refused as compressed.
        uint8_t extension[24];
        if (format_rest < sizeof(extension) || stream->read(extension, sizeof(extension)) != sizeof(extension))
            return refuse("a bad header: the extensible format's extension is cut short");
        format_rest -= sizeof(extension);
        if (read_u16(extension) < 22)
            return refuse("a bad header: the extensible format's extension is cut short");
        coding = read_u16(extension + 8);
        if (std::memcmp(extension + 10, pcm_sub_format + 2, sizeof(pcm_sub_format) - 2) != 0)
            coding = 0xFFFF;
    }
    if (coding == float_tag)
        return refuse("the samples are floating point; only integer PCM samples are played");
    if (coding != pcm_tag)
        return refuse("the samples are compressed; only integer PCM samples are played");
    // Only what is left past any extension is skipped, which leaves the stream at the next chunk
    // header. The range checks after it keep bytes per sample within the 1..4 the converters take:
    // block 4 with 2 channels gives 2.
    if (stream->skip(format_rest) != format_rest)
        return refuse("a bad header: the file ends inside the \"fmt \" chunk");
    // Values the converters and the channels could not work with.
    if (file_channels == 0 || file_rate == 0 || file_bits == 0 || file_bits > 32 || file_align == 0 ||
        file_align % file_channels != 0 || file_align / file_channels > 4)
        return refuse("a bad header: channels, rate, bits or block size out of range");
    // skip is 0 for the chunk right after "fmt " and then holds the previous chunk's size plus its
    // pad, so each pass lands on the next 8-byte chunk header.
    uint32_t skip = 0;
    uint32_t data_size = 0;
    for (;;) {
        if (stream->skip(skip) != skip)
            return refuse("no \"data\" chunk: the file ends first");
        uint8_t chunk[8];
        if (stream->read(chunk, sizeof(chunk)) != sizeof(chunk))
            return refuse("no \"data\" chunk: the file ends first");
        const uint32_t size = read_u32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            data_size = size;
            break;
        }
        // A size of 0xFFFFFFFF would overflow when its pad is added, so it is treated as running
        // past the end.
        if (size > 0xFFFFFFFFu - 1)
            return refuse("no \"data\" chunk: the file ends first");
        skip = size + (size & 1);
    }
    // A declared size past the end of the file keeps what is there, in whole frames.
    const uint32_t total = stream->get_size();
    const uint32_t position = stream->get_position();
    // left counts the bytes after the data header; it is 0 if the reported position is past the
    // size.
    const uint32_t left = total > position ? total - position : 0;
    const uint32_t declared = data_size;
    // The size is cut to what is there and then to whole frames. Declared 1000, left 998 and block
    // 4 give 996 bytes, 249 frames, and problem reads: is cut short: its data chunk declares 1000
    // bytes and the file holds 998; the 249 whole frames there play.
    data_size = std::min(data_size, left);
    data_size -= data_size % file_align;
    if (declared > left) {
        problem = "is cut short: its \"data\" chunk declares ";
        problem.append_number(declared);
        problem += " bytes and the file holds ";
        problem.append_number(left);
        const uint32_t frames = data_size / file_align;
        problem += "; the ";
        problem.append_number(frames);
        problem += frames == 1 ? " whole frame there plays" : " whole frames there play";
    }
    // A failed read replaces problem with the refusal, so a short file that also fails to read
    // ends unloaded.
    samples.resize(data_size);
    if (data_size > 0 && stream->read(samples.reserve(data_size), data_size) != data_size)
        return refuse("the samples cannot be read");
    // These fields are set together only after the bytes are in, so loaded true always comes with
    // a nonzero block size and channel count.
    bits_per_sample = file_bits;
    block_align = file_align;
    channels = file_channels;
    rate = file_rate;
    bytes_per_sample = file_align / file_channels;
    loaded = true;
}

WavData* WavData::acquire(const filesystem::String& name)
{
    // The cache key is the full path with ".wav", the same value kept in path_ that release erases
    // by.
    const filesystem::String path = name + ".wav";
    if (!wav_cache)
        wav_cache = new std::map<filesystem::String, WavData*>;
    // operator[] inserts a null entry for a new path, which is then filled. An entry whose file
    // failed to load is cached like any other while it has uses.
    WavData*& entry = (*wav_cache)[path];
    if (!entry)
        entry = new WavData(path);
    ++entry->use_count;
    return entry;
}

void WavData::release(WavData* data)
{
    // Null is ignored. An entry is deleted only when its last use goes, and the map is deleted
    // once it empties, so cached_count then returns 0.
    if (!data || --data->use_count > 0)
        return;
    if (wav_cache) {
        wav_cache->erase(data->path_);
        if (wav_cache->empty()) {
            delete wav_cache;
            wav_cache = nullptr;
        }
    }
    delete data;
}

size_t WavData::cached_count()
{
    return wav_cache ? wav_cache->size() : 0;
}

// ---- WavDataSource ----

WavDataSource::WavDataSource(const filesystem::String& name) : data_(WavData::acquire(name)) {}

WavDataSource::~WavDataSource()
{
    WavData::release(data_);
}

bool WavDataSource::has_channel(uint32_t id)
{
    // Only mono and stereo files offer channels. A file with more channels, or one not loaded
    // (channels 0), offers none.
    if (data_->channels == 1)
        return id == layout::mono;
    if (data_->channels == 2)
        return id == layout::left || id == layout::right;
    return false;
}

uint32_t WavDataSource::decode(uint32_t frames)
{
    // The window is [window_start_, window_end_), and each call makes the last end the new start.
    // At the end, 0 is returned and window_end_ goes back to 0: the start stays at the length,
    // giving get_data an empty window, and the next call begins at frame 0. With length 100 and
    // calls of 60: [0,60), [60,100), 0, [0,60).
    window_start_ = window_end_;
    const uint32_t length = get_length();
    if (window_end_ == length) {
        window_end_ = 0;
        return 0;
    }
    const uint32_t count = std::min(frames, length - window_end_);
    window_end_ += count;
    return count;
}

void WavDataSource::get_data(uint32_t id, void* destination, uint32_t stride, uint32_t bits)
{
    // An unloaded file or an empty window writes nothing.
    if (!data_->loaded || window_end_ <= window_start_)
        return;
    // A mono file feeds every id from its only channel. A stereo file gives right-side ids its
    // second channel and every other id its first.
    const uint32_t channel = data_->channels == 2 && layout::takes_second_channel(id) ? 1 : 0;
    // This is the window's first sample of that channel: block size times the start frame, plus
    // one sample width for the second channel.
    const char* source =
        data_->samples.data() + static_cast<size_t>(data_->block_align) * window_start_ + data_->bytes_per_sample * channel;
    // The stride steps one frame per sample. The destination width is bits rounded up to bytes, so
    // 16 bits gives 2.
    convert_samples(source, data_->block_align, data_->bits_per_sample, data_->bytes_per_sample, destination, stride,
                    bits, (bits + 7) / 8, window_end_ - window_start_);
}

} // namespace vadu::noise
