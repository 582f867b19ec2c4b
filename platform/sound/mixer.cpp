/*
 * Implements a software mixer behind a sound-device interface: a device holds secondary buffers of
 * 16-bit PCM, each with its own cursor, volume, pan, rate and optional 3D placement, and one
 * shared primary buffer whose volume scales the whole mix. The mix goes to an SDL audio device
 * whose callback pulls blocks, to a growing WAV capture, or nowhere. For the capture and null
 * outputs, catch_up mixes as many frames as the performance clock says are due, and the device,
 * buffer, 3D and listener calls (unlock apart) run it first, so cursors move with elapsed time.
 * One recursive mutex, mixer_lock, guards all state, reference counts included, and stays held
 * from a buffer's lock to its unlock. Test hooks script failures per call, turn off automatic
 * output and record what was mixed.
 */
#include "platform/clock.h"
#include "platform/sound/dsound.h"
#include "platform/sound/hooks.h"
#include "platform/window.h"

#include <SDL.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::sound {

// Compared byte for byte with the sub_format of an extensible format; valid_secondary_format
// rejects an extensible format whose sub_format differs.
const uint8_t subformat_pcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

namespace {

// Every output is stereo 16-bit at this rate, so one frame is 4 bytes; the primary's format and
// the capture's header both use it.
constexpr uint32_t output_rate = 22050;
// The block size asked of SDL, the chunk catch_up mixes in, and the basis of the play cursor's
// lead in get_current_position.
constexpr uint32_t block_frames = 512;
// The lock flag bit that makes lock cover the whole buffer, whatever offset and bytes say.
constexpr uint32_t lock_entire_buffer = 2;
// The largest buffer_bytes that create_sound_buffer accepts for a secondary buffer.
constexpr uint32_t max_buffer_bytes = 0x0FFFFFFF;
// 1.0 in 16.16 fixed point, 65536; gains and cursor fractions use this scale.
constexpr int32_t unity = 1 << 16;
// 0.707 in 16.16, for the centre and back channels of a 5.1 downmix.
constexpr int64_t downmix_side = 46341;
// The output limiter: several effects that start together (a big collect over the music)
// add up past full scale, and clipped samples are heard as distortion. Where the sum
// leaves the 16-bit range the gain falls to bring it to the ceiling, a little under full
// scale, starting up to attack_frames ahead of the peak within the mixed block, and comes
// back over a few tenths of a second (a 1/2^release_shift step per frame). A mix that
// fits passes unchanged, a single full-scale sound too.
constexpr int64_t limiter_ceiling = 32000;
// Going back from a peak, the allowed gain may rise by at most unity/64 = 1024 per frame, so a cut
// of up to a full unity is spread over 64 frames before it.
constexpr int32_t attack_frames = 64;
// Each frame the limiter's gain climbs by (unity - gain) >> 12, at least 1: from 32768 the first
// step is 8, and the steps shrink as the gain nears unity.
constexpr int release_shift = 12;

// Recursive: lock keeps one level held until unlock while the same thread goes on calling methods
// that take it again, and Object::release inside a call takes it once more.
std::recursive_mutex mixer_lock;
// A child forked while the mixing thread is halfway through an allocation starts as a copy
// with the allocator's lock held, and waits on it for ever (the sanitizers' allocator takes
// no care of forks). The system box is shown from such a child: a fork waits for the mix
// that runs to end, and no mix starts until it is done.
const bool mixes_kept_out_of_forks = [] {
    // Prepare takes the lock before the fork; the parent and the child each release their copy
    // afterwards.
    pthread_atfork([] { mixer_lock.lock(); }, [] { mixer_lock.unlock(); }, [] { mixer_lock.unlock(); });
    return true;
}();
// Counted up and down by Object's constructor and destructor; live_object_count reads it.
std::atomic<uint32_t> live_objects{0};

// Test state: plans and planned are indexed by Call, and a plan counts only while its planned flag
// is set; manual keeps devices from choosing an output; recording appends each mixed block to
// recorded.
struct Hooks {
    std::array<FailurePlan, 8> plans{};
    std::array<bool, 8> planned{};
    bool manual = false;
    bool recording = false;
    std::vector<int16_t> recorded;
};
Hooks hooks;

// Lets plan.after calls through first, then fails plan.times calls with plan.result; a times that
// is neither zero nor positive is never counted down, so every later call fails. Example: after 2,
// times 1 fails the third call only.
bool should_fail(Call call, Result* result)
{
    const auto index = static_cast<size_t>(call);
    if (!hooks.planned[index])
        return false;
    FailurePlan& plan = hooks.plans[index];
    if (plan.after > 0) {
        --plan.after;
        return false;
    }
    if (plan.times == 0)
        return false;
    if (plan.times > 0)
        --plan.times;
    *result = plan.result;
    return true;
}

// 10^(hundredths of a dB / 2000) in 16.16; -10000 and below are silence.
double db_gain(int32_t hundredths)
{
    // At or below volume_min the gain is exactly zero rather than a tiny factor, so such a buffer
    // adds nothing.
    if (hundredths <= volume_min)
        return 0.0;
    // Example: -600 hundredths gives 10^-0.3, about 0.501, which to_fixed turns into 32846; 0
    // gives 1.0, i.e. unity.
    return std::pow(10.0, hundredths / 2000.0);
}

// Rounds to the nearest 16.16 value: 1.0 gives 65536, 0.5 gives 32768.
int32_t to_fixed(double gain)
{
    return static_cast<int32_t>(std::lround(gain * unity));
}

// Sums of many buffers clamp at the int32 limits instead of wrapping round, so an overload stays
// loud instead of flipping sign.
int32_t saturate_add(int32_t sum, int64_t value)
{
    const int64_t total = static_cast<int64_t>(sum) + value;
    return static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}

struct Vector {
    float x = 0, y = 0, z = 0;
};

// The cross product; mix_into takes up × front as the listener's right-hand direction.
Vector cross(const Vector& a, const Vector& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// By default the listener stands at the origin facing +z with +y up.
struct ListenerState {
    Vector position, velocity;
    Vector front{0, 0, 1}, up{0, 1, 0};
};

// The defaults put full volume within one unit and no practical cap on the distance where
// attenuation stops.
struct Placement {
    Vector position, velocity;
    float min_distance = 1.0f;
    float max_distance = 1e9f;
};

class DeviceImpl;
class BufferImpl;

// A WAV file that grows as the mixer writes; sizes are rewritten every second and at
// the end, so a killed run leaves a readable file.
class Capture {
public:
    // Writes a header with zero sizes at once, which reserves the first 44 bytes for the later
    // rewrites.
    bool open(const char* path)
    {
        file_ = std::fopen(path, "wb");
        if (!file_)
            return false;
        write_header();
        return true;
    }
    // The final header rewrite gives the file its true sizes before it is closed.
    ~Capture()
    {
        if (file_) {
            write_header();
            std::fclose(file_);
        }
    }
    // Takes interleaved stereo frames and writes each sample low byte first, whatever the host's
    // byte order; 22050 frames, one second, since the last header bring another rewrite.
    void write(const int16_t* samples, uint32_t frames)
    {
        if (!file_)
            return;
        std::vector<uint8_t> bytes(frames * 4);
        for (uint32_t i = 0; i < frames * 2; ++i) {
            const auto value = static_cast<uint16_t>(samples[i]);
            bytes[i * 2] = static_cast<uint8_t>(value & 0xFF);
            bytes[i * 2 + 1] = static_cast<uint8_t>(value >> 8);
        }
        std::fwrite(bytes.data(), 1, bytes.size(), file_);
        frames_ += frames;
        since_header_ += frames;
        if (since_header_ >= output_rate) {
            since_header_ = 0;
            write_header();
        }
    }

private:
    void write_header()
    {
        // A 44-byte PCM WAV header: RIFF size 36 + data, a 16-byte fmt chunk of format 1, 2
        // channels, rate, byte rate rate*4, block align 4, 16 bits. Example: 22050 frames give
        // data 88200 and RIFF size 88236.
        const uint32_t data = frames_ * 4;
        uint8_t header[44];
        auto put32 = [&](int at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                header[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        auto put16 = [&](int at, uint16_t v) {
            header[at] = static_cast<uint8_t>(v);
            header[at + 1] = static_cast<uint8_t>(v >> 8);
        };
        std::memcpy(header, "RIFF", 4);
        put32(4, 36 + data);
        std::memcpy(header + 8, "WAVEfmt ", 8);
        put32(16, 16);
        put16(20, 1);
        put16(22, 2);
        put32(24, output_rate);
        put32(28, output_rate * 4);
        put16(32, 4);
        put16(34, 16);
        std::memcpy(header + 36, "data", 4);
        put32(40, data);
        // Remembers the end, writes the header at the start and goes back; at open ftell is 0, so
        // the file continues from byte 44. The flush puts the sizes on disk so that a killed run
        // leaves a readable file.
        const long end = std::ftell(file_);
        std::fseek(file_, 0, SEEK_SET);
        std::fwrite(header, 1, sizeof(header), file_);
        std::fseek(file_, end < 44 ? 44 : end, SEEK_SET);
        std::fflush(file_);
    }

    std::FILE* file_ = nullptr;
    uint32_t frames_ = 0;
    uint32_t since_header_ = 0;
};

// The device the SDL callback, run_mixer and output_kind act on: the latest one
// direct_sound_create8 started, cleared by that device's destructor.
DeviceImpl* live_device = nullptr;

// Owns the output and the mix state; buffers hold a reference on it and register in buffers, which
// mix and commit_deferred_settings walk.
class DeviceImpl final : public Device {
public:
    DeviceImpl() = default;
    ~DeviceImpl() override;

    // Chooses and opens the output; false when SDL audio cannot be opened.
    bool start();

    Result set_cooperative_level(WindowHandle window, uint32_t level) override;
    Result create_sound_buffer(const BufferDesc* desc, Buffer** out, void* outer) override;
    Result duplicate_sound_buffer(Buffer* original, Buffer** out) override;

    // Mixes the frames the clock says are due (clock-driven outputs only).
    void catch_up();
    void mix(int16_t* out, uint32_t frames);
    void pause_sdl(bool paused);

    // Not owning: each secondary adds itself at creation and erases itself in its destructor.
    std::vector<BufferImpl*> buffers; // secondary buffers, oldest first
    // Made on the first request for a primary buffer; later requests add a reference to the same
    // object.
    BufferImpl* primary = nullptr;
    // mix_into reads listener; pending_listener collects deferred changes until
    // commit_deferred_settings copies it over.
    ListenerState listener, pending_listener;
    // Hundredths of a dB applied to the summed mix before the limiter.
    int32_t primary_volume = 0;
    // Follows the primary's play and stop, which also pause and resume the SDL device; catch_up
    // only takes a stopped SDL device for a removed one while this is set.
    bool primary_playing = false;
    OutputKind output = OutputKind::none;
    // Set for the null and capture outputs, which have no callback pulling blocks, so catch_up
    // mixes by the clock instead.
    bool clock_driven = false;
    // A headless run's clock is the fixed frame step once the application turns it on;
    // until then (and after it is off again) no time passes for the mixer.
    bool follow_fixed_step = false;
    // The clock reference: at counter value clock_start, frames_at_start frames had been mixed;
    // catch_up counts due frames from that pair.
    bool clock_valid = false;
    int64_t clock_start = 0;
    int64_t clock_frequency = 0;
    uint64_t frames_at_start = 0;
    uint64_t frames_mixed = 0;
    // The limiter's gain in 16.16, unity while nothing is limited.
    int32_t limiter_gain = unity;
    SDL_AudioDeviceID sdl_device = 0;
    std::unique_ptr<Capture> capture;
};

// A buffer of 16-bit frames read by mix_into from a 48.16 cursor at its own rate; the primary one
// carries only the output format and no samples.
class BufferImpl final : public Buffer {
public:
    BufferImpl(DeviceImpl* device, bool is_primary) : device_(device), primary_(is_primary)
    {
        device_->add_ref();
    }
    ~BufferImpl() override;

    Result query_interface(Interface which, void** out) override;
    Result get_status(uint32_t* status) override;
    Result get_current_position(uint32_t* play, uint32_t* write) override;
    Result set_format(const WaveFormat* format) override;
    Result set_volume(int32_t volume) override;
    Result set_pan(int32_t pan) override;
    Result set_frequency(uint32_t frequency) override;
    Result set_current_position(uint32_t position) override;
    Result play(uint32_t reserved, uint32_t priority, uint32_t play_flags) override;
    Result stop() override;
    Result lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2, uint32_t* bytes2,
                uint32_t lock_flags) override;
    Result unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) override;

    void mix_into(int32_t* sums, uint32_t frames);

    DeviceImpl* device_;
    bool primary_;
    WaveFormatExtensible format_{};
    uint32_t flags_ = 0;
    // Shared with duplicates: they read the same bytes while each keeps its own cursor, rate,
    // volume, pan and placement.
    std::shared_ptr<std::vector<uint8_t>> samples_;
    // The rate the data is played at; mix_into advances frequency_/output_rate source frames per
    // output frame.
    uint32_t frequency_ = 0;
    int32_t volume_ = 0;
    int32_t pan_ = 0;
    bool playing_ = false;
    bool looping_ = false;
    uint64_t position_ = 0; // frames in 48.16 fixed point
    // Frames read since the buffer started or moved: the play cursor never trails the
    // write cursor by more, so a buffer that just started reads as not yet played.
    uint64_t frames_read_ = 0;
    // Successful locks not yet unlocked; each holds the mixer's lock.
    uint32_t locks_held_ = 0;
    // mix_into uses placement_; pending_placement_ takes every change and reaches placement_ on
    // commit_deferred_settings, or at once with apply_immediate.
    Placement placement_, pending_placement_;

    // Bytes per frame; frame_count is 0 while it is 0 or the buffer has no samples, and mix_into
    // then stops the buffer.
    uint32_t align() const { return format_.format.block_align; }
    uint32_t size() const { return samples_ ? static_cast<uint32_t>(samples_->size()) : 0; }
    uint32_t frame_count() const { return align() ? size() / align() : 0; }
};

// Holds a reference on its buffer for as long as it lives, so the buffer outlives it.
class Buffer3DImpl final : public Buffer3D {
public:
    explicit Buffer3DImpl(BufferImpl* buffer) : buffer_(buffer) { buffer_->add_ref(); }
    ~Buffer3DImpl() override { buffer_->release(); }

    Result set_position(float x, float y, float z, uint32_t apply) override
    {
        return set(apply, [&](Placement& p) { p.position = {x, y, z}; });
    }
    Result set_velocity(float x, float y, float z, uint32_t apply) override
    {
        return set(apply, [&](Placement& p) { p.velocity = {x, y, z}; });
    }
    Result set_min_distance(float distance, uint32_t apply) override
    {
        if (!(distance > 0.0f))
            return error::invalid_param;
        return set(apply, [&](Placement& p) { p.min_distance = distance; });
    }
    Result set_max_distance(float distance, uint32_t apply) override
    {
        if (!(distance > 0.0f))
            return error::invalid_param;
        return set(apply, [&](Placement& p) { p.max_distance = distance; });
    }

private:
    // Catches up first so frames due before the change are mixed with the old placement.
    template <class Change>
    Result set(uint32_t apply, Change change)
    {
        std::lock_guard guard(mixer_lock);
        buffer_->device_->catch_up();
        change(buffer_->pending_placement_);
        if (apply == apply_immediate)
            change(buffer_->placement_);
        return ok;
    }

    BufferImpl* buffer_;
};

// Holds a reference on the primary buffer, through which it reaches the device's listener state.
class ListenerImpl final : public Listener {
public:
    explicit ListenerImpl(BufferImpl* primary) : primary_(primary) { primary_->add_ref(); }
    ~ListenerImpl() override { primary_->release(); }

    Result set_position(float x, float y, float z, uint32_t apply) override
    {
        return set(apply, [&](ListenerState& l) { l.position = {x, y, z}; });
    }
    Result set_velocity(float x, float y, float z, uint32_t apply) override
    {
        return set(apply, [&](ListenerState& l) { l.velocity = {x, y, z}; });
    }
    Result set_orientation(float fx, float fy, float fz, float ux, float uy, float uz, uint32_t apply) override
    {
        return set(apply, [&](ListenerState& l) {
            l.front = {fx, fy, fz};
            l.up = {ux, uy, uz};
        });
    }
    // Applies every deferred change together: the pending listener and each secondary buffer's
    // pending placement, after mixing what was due under the old ones.
    Result commit_deferred_settings() override
    {
        std::lock_guard guard(mixer_lock);
        DeviceImpl* device = primary_->device_;
        device->catch_up();
        device->listener = device->pending_listener;
        for (BufferImpl* buffer : device->buffers)
            buffer->placement_ = buffer->pending_placement_;
        return ok;
    }

private:
    template <class Change>
    Result set(uint32_t apply, Change change)
    {
        std::lock_guard guard(mixer_lock);
        DeviceImpl* device = primary_->device_;
        device->catch_up();
        change(device->pending_listener);
        if (apply == apply_immediate)
            change(device->listener);
        return ok;
    }

    BufferImpl* primary_;
};

// ---- device ----

void sdl_callback(void* /*user*/, Uint8* stream, int length)
{
    // Runs on SDL's audio thread; length is in bytes, 4 per stereo frame, so 2048 bytes are 512
    // frames. Once the device is gone or its output is no longer SDL the block is silence.
    std::lock_guard guard(mixer_lock);
    auto* out = reinterpret_cast<int16_t*>(stream);
    const auto frames = static_cast<uint32_t>(length / 4);
    if (live_device && live_device->output == OutputKind::sdl)
        live_device->mix(out, frames);
    else
        std::memset(stream, 0, static_cast<size_t>(length));
}

bool DeviceImpl::start()
{
    // A non-empty capture path in the environment wins over everything else; an unwritable one
    // gives the null output rather than a failure.
    const char* capture_path = std::getenv("QUILLO_AUDIO_CAPTURE");
    if (capture_path && *capture_path) {
        capture = std::make_unique<Capture>();
        if (capture->open(capture_path)) {
            output = OutputKind::capture;
        } else {
            std::fprintf(stderr, "sound: cannot write the audio capture %s; playing silently\n", capture_path);
            capture.reset();
            output = OutputKind::null;
        }
    } else if (hooks.manual || is_headless()) {
        // Manual mixing chooses no output at all, so only run_mixer mixes; a headless run without
        // it gets the null output.
        output = hooks.manual ? OutputKind::none : OutputKind::null;
    } else {
        // Each failure is printed once per process however many devices are tried, and start then
        // returns false.
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            static std::once_flag reported;
            std::call_once(reported, [] { std::fprintf(stderr, "sound: no audio: %s\n", SDL_GetError()); });
            return false;
        }
        SDL_AudioSpec wanted{};
        wanted.freq = static_cast<int>(output_rate);
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 2;
        wanted.samples = block_frames;
        wanted.callback = sdl_callback;
        SDL_AudioSpec obtained{};
        // With no changes allowed SDL converts to the wanted format itself; an SDL device opens
        // paused and plays once the primary buffer plays.
        sdl_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (sdl_device == 0) {
            static std::once_flag reported;
            std::call_once(reported, [] { std::fprintf(stderr, "sound: no audio device: %s\n", SDL_GetError()); });
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        output = OutputKind::sdl;
    }
    // Only the null and capture outputs, never under manual mixing, advance with the clock.
    clock_driven = !hooks.manual && (output == OutputKind::null || output == OutputKind::capture);
    follow_fixed_step = clock_driven && fixed_step_wanted(is_headless());
    return true;
}

DeviceImpl::~DeviceImpl()
{
    // Closing waits for a running callback, which takes the mixer's lock: never hold it here.
    if (sdl_device) {
        SDL_CloseAudioDevice(sdl_device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::lock_guard guard(mixer_lock);
    if (live_device == this)
        live_device = nullptr;
}

void DeviceImpl::pause_sdl(bool paused)
{
    if (sdl_device)
        SDL_PauseAudioDevice(sdl_device, paused ? 1 : 0);
}

void DeviceImpl::catch_up()
{
    // A stopped SDL device while the primary plays means the device was removed: the output turns
    // into the null one, and the invalid clock makes the next call start counting from then
    // instead of mixing the gap.
    if (output == OutputKind::sdl && sdl_device && SDL_GetAudioDeviceStatus(sdl_device) == SDL_AUDIO_STOPPED &&
        primary_playing) {
        // The device went away: keep the buffers moving by the clock.
        std::fprintf(stderr, "sound: the audio device was removed; playing silently\n");
        output = OutputKind::null;
        clock_driven = true;
        clock_valid = false;
    }
    if (!clock_driven)
        return;
    // While the fixed step is off no time passes; the invalid clock makes counting restart when it
    // comes back, with no backlog.
    if (follow_fixed_step && !is_fixed_step()) {
        clock_valid = false;
        return;
    }
    int64_t now = 0;
    int64_t frequency = 0;
    if (!query_performance_frequency(&frequency) || frequency <= 0 || !query_performance_counter(&now))
        return;
    // A new clock (another source, another rate, a jump back) counts from here on.
    if (!clock_valid || frequency != clock_frequency || now < clock_start) {
        clock_valid = true;
        clock_start = now;
        clock_frequency = frequency;
        frames_at_start = frames_mixed;
        return;
    }
    // The 128-bit product keeps elapsed ticks × 22050 from overflowing. Example: at 10,000,000
    // ticks a second, one second is 22050 frames due, mixed as 44 blocks of 512 = 22528, so later
    // calls mix nothing until the clock passes the surplus.
    const auto due = frames_at_start +
                     static_cast<uint64_t>(static_cast<__int128>(now - clock_start) * output_rate / clock_frequency);
    std::vector<int16_t> block(block_frames * 2);
    while (frames_mixed < due)
        mix(block.data(), block_frames);
}

// Sums every playing secondary into 32-bit totals, scales by the primary volume, then limits and
// clamps each stereo frame into out; frames_mixed, the capture and the recording follow.
void DeviceImpl::mix(int16_t* out, uint32_t frames)
{
    std::vector<int32_t> sums(static_cast<size_t>(frames) * 2, 0);
    const std::vector<BufferImpl*> playing = buffers;
    for (BufferImpl* buffer : playing) {
        if (buffer->playing_)
            buffer->mix_into(sums.data(), frames);
    }
    const int32_t gain = to_fixed(db_gain(primary_volume));
    std::vector<int64_t> values(sums.size());
    for (size_t i = 0; i < sums.size(); ++i)
        values[i] = (static_cast<int64_t>(sums[i]) * gain) >> 16;
    // The gain each frame may have at most, eased backwards so that it falls ahead of a peak.
    std::vector<int32_t> allowed(frames, unity);
    // A frame beyond the 16-bit range may have ceiling/peak at most: a peak of 40000 allows
    // 32000*65536/40000 = 52428.
    for (uint32_t i = 0; i < frames; ++i) {
        const int64_t left = values[i * 2], right = values[i * 2 + 1];
        if (std::max(left, right) > INT16_MAX || std::min(left, right) < INT16_MIN)
            allowed[i] = static_cast<int32_t>((limiter_ceiling << 16) / std::max(std::abs(left), std::abs(right)));
    }
    // Eases the limits backwards within this block: each frame may be at most 1024 above the next,
    // so a limit of 52428 (13108 under unity) starts 13 frames early.
    for (uint32_t i = frames; i-- > 1;)
        allowed[i - 1] = std::min(allowed[i - 1], allowed[i] + unity / attack_frames);
    // Per frame the gain first recovers toward unity, then drops to that frame's limit, so it
    // falls fast and rises slowly.
    for (uint32_t i = 0; i < frames; ++i) {
        if (limiter_gain < unity)
            limiter_gain += std::max(1, (unity - limiter_gain) >> release_shift);
        limiter_gain = std::min(limiter_gain, allowed[i]);
        for (uint32_t c = 0; c < 2; ++c) {
            // The clamp catches what the limiter leaves over the range, e.g. rounding on a frame
            // it did not cut.
            const int64_t value = (values[i * 2 + c] * limiter_gain) >> 16;
            out[i * 2 + c] = static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
        }
    }
    frames_mixed += frames;
    if (capture)
        capture->write(out, frames);
    if (hooks.recording)
        hooks.recorded.insert(hooks.recorded.end(), out, out + sums.size());
}

// Accepts 16-bit PCM, plain or extensible with cb_size of at least 22 and the PCM sub_format, with
// 1, 2 or 6 channels, a block align of 2 bytes per channel (4 for stereo) and a rate within the
// frequency limits.
bool valid_secondary_format(const WaveFormat* format)
{
    if (!format || format->bits_per_sample != 16)
        return false;
    if (format->format_tag == format_extensible) {
        const auto* extensible = reinterpret_cast<const WaveFormatExtensible*>(format);
        if (format->cb_size < 22 || std::memcmp(extensible->sub_format, subformat_pcm, 16) != 0)
            return false;
    } else if (format->format_tag != format_pcm) {
        return false;
    }
    const uint16_t channels = format->channels;
    if (channels != 1 && channels != 2 && channels != 6)
        return false;
    return format->block_align == channels * 2 && format->samples_per_sec >= frequency_min &&
           format->samples_per_sec <= frequency_max;
}

Result DeviceImpl::set_cooperative_level(WindowHandle window, uint32_t level)
{
    std::lock_guard guard(mixer_lock);
    catch_up();
    Result result = ok;
    if (should_fail(Call::set_cooperative_level, &result))
        return result;
    // Only the arguments are checked: a window, and a level from 1 to 3; mixing does not depend on
    // it.
    if (!window || level < 1 || level > 3)
        return error::invalid_param;
    return ok;
}

Result DeviceImpl::create_sound_buffer(const BufferDesc* desc, Buffer** out, void* outer)
{
    std::lock_guard guard(mixer_lock);
    catch_up();
    if (!out)
        return error::invalid_param;
    *out = nullptr;
    // The description's size field must match buffer_desc_size, and no outer object is accepted.
    if (!desc || desc->size != buffer_desc_size || outer)
        return error::invalid_param;
    Result result = ok;
    if (desc->flags & flags::primary_buffer) {
        if (should_fail(Call::create_primary_buffer, &result))
            return result;
        // A primary request may name neither a size nor a format.
        if (desc->buffer_bytes != 0 || desc->format)
            return error::invalid_param;
        if (primary) {
            primary->add_ref();
            *out = primary;
            return ok;
        }
        auto* buffer = new BufferImpl(this, true);
        buffer->flags_ = desc->flags;
        // The primary takes the mixer's own output format and has no samples.
        buffer->format_.format = {format_pcm, 2, output_rate, output_rate * 4, 4, 16, 0};
        primary = buffer;
        *out = buffer;
        return ok;
    }
    if (should_fail(Call::create_secondary_buffer, &result))
        return result;
    if (!valid_secondary_format(desc->format) || desc->buffer_bytes < 4 || desc->buffer_bytes > max_buffer_bytes)
        return error::invalid_param;
    // A 3D buffer must be mono and may not also ask for pan control.
    if ((desc->flags & flags::control_3d) && (desc->format->channels != 1 || (desc->flags & flags::control_pan)))
        return error::invalid_param;
    auto* buffer = new BufferImpl(this, false);
    buffer->flags_ = desc->flags;
    // The plain format is copied first; an extensible one is then copied whole over format_.
    std::memcpy(&buffer->format_.format, desc->format, sizeof(WaveFormat));
    if (desc->format->format_tag == format_extensible)
        std::memcpy(static_cast<void*>(&buffer->format_), static_cast<const void*>(desc->format), sizeof(WaveFormatExtensible));
    buffer->frequency_ = desc->format->samples_per_sec;
    // Zeroed, so a buffer played before it is written plays silence.
    buffer->samples_ = std::make_shared<std::vector<uint8_t>>(desc->buffer_bytes, 0);
    buffers.push_back(buffer);
    *out = buffer;
    return ok;
}

Result DeviceImpl::duplicate_sound_buffer(Buffer* original, Buffer** out)
{
    std::lock_guard guard(mixer_lock);
    catch_up();
    if (!out)
        return error::invalid_param;
    *out = nullptr;
    auto* source = static_cast<BufferImpl*>(original);
    if (!source || source->primary_ || source->device_ != this)
        return error::invalid_param;
    Result result = ok;
    if (should_fail(Call::duplicate_sound_buffer, &result))
        return result;
    // The copy shares the samples but starts at frame 0, at the format's own rate, with default
    // volume, pan and placement.
    auto* buffer = new BufferImpl(this, false);
    buffer->flags_ = source->flags_;
    buffer->format_ = source->format_;
    buffer->samples_ = source->samples_;
    buffer->frequency_ = source->format_.format.samples_per_sec;
    buffers.push_back(buffer);
    *out = buffer;
    return ok;
}

// ---- buffers ----

BufferImpl::~BufferImpl()
{
    {
        // The buffer leaves the device's lists under the lock; the device reference goes
        // afterwards, outside it, since release takes the lock itself and the device's destructor
        // must run without it.
        std::lock_guard guard(mixer_lock);
        if (primary_) {
            if (device_->primary == this)
                device_->primary = nullptr;
        } else {
            std::erase(device_->buffers, this);
        }
    }
    device_->release();
}

Result BufferImpl::query_interface(Interface which, void** out)
{
    std::lock_guard guard(mixer_lock);
    device_->catch_up();
    if (!out)
        return error::invalid_param;
    *out = nullptr;
    Result result = ok;
    if (should_fail(Call::query_interface, &result))
        return result;
    // A listener comes only from a primary with 3D control, a 3D interface only from a secondary
    // with it; any other request gets no_interface.
    if (which == Interface::listener && primary_ && (flags_ & flags::control_3d)) {
        *out = static_cast<Listener*>(new ListenerImpl(this));
        return ok;
    }
    if (which == Interface::buffer_3d && !primary_ && (flags_ & flags::control_3d)) {
        *out = static_cast<Buffer3D*>(new Buffer3DImpl(this));
        return ok;
    }
    return error::no_interface;
}

Result BufferImpl::get_status(uint32_t* status)
{
    std::lock_guard guard(mixer_lock);
    device_->catch_up();
    if (!status)
        return error::invalid_param;
    // A primary's status follows the device's primary_playing; a secondary's its own flag.
    const bool playing = primary_ ? device_->primary_playing : playing_;
    *status = playing ? (status_playing | (looping_ ? status_looping : 0)) : 0;
    return ok;
}

Result BufferImpl::get_current_position(uint32_t* play, uint32_t* write)
{
    std::lock_guard guard(mixer_lock);
    device_->catch_up();
    uint32_t write_cursor = 0;
    uint32_t play_cursor = 0;
    // The write cursor is the cursor's whole frame in bytes; the play cursor trails it by a
    // block's worth of source frames, never more than were read. Example: 44100 Hz stereo, 2000
    // frames read, write 8000: lead 1024 frames = 4096 bytes, play 3904, wrapping modulo the size.
    if (!primary_ && size() > 0) {
        write_cursor = static_cast<uint32_t>(position_ >> 16) * align();
        play_cursor = write_cursor;
        if (playing_) {
            const uint64_t lead_frames =
                std::min<uint64_t>(static_cast<uint64_t>(block_frames) * frequency_ / output_rate, frames_read_);
            const uint64_t lead = (lead_frames * align()) % size();
            play_cursor = static_cast<uint32_t>((write_cursor + size() - lead) % size());
        }
    }
    if (play)
        *play = play_cursor;
    if (write)
        *write = write_cursor;
    return ok;
}

Result BufferImpl::set_format(const WaveFormat* format)
{
    std::lock_guard guard(mixer_lock);
    device_->catch_up();
    if (!primary_)
        return error::invalid_call;
    Result result = ok;
    if (should_fail(Call::set_format, &result))
        return result;
    // Accepts 8- or 16-bit PCM, mono or stereo, with a matching block align and rate; nothing is
    // stored.
    if (!format || format->format_tag != format_pcm || (format->channels != 1 && format->channels != 2) ||
        (format->bits_per_sample != 8 && format->bits_per_sample != 16) ||
        format->block_align != format->channels * format->bits_per_sample / 8 ||
        format->samples_per_sec < frequency_min || format->samples_per_sec > frequency_max)
        return error::bad_format;
    // The mixer's own output format stays; the request only has to be a sane one.
    return ok;
}

Result BufferImpl::set_volume(int32_t volume)
{
    std::lock_guard guard(mixer_lock);
    device_->catch_up();
    // Volume runs from volume_min to 0; on the primary it sets the mix volume without needing
    // control_volume.
    if (volume < volume_min || volume > 0)
        return error::invalid_param;
    if (primary_) {
        device_->primary_volume = volume;
        return ok;
    }
    if (!(flags_ & flags::control_volume))
        return error::control_unavailable;
    volume_ = volume;
    return ok;
}

Result BufferImpl::set_pan(int32_t pan)
{
    std::lock_guard guard(mixer_lock);
    device_->catch_up();
    // Range comes first, so an out-of-range pan is invalid_param even on a buffer without pan
    // control.
    if (pan < pan_left || pan > pan_right)
        return error::invalid_param;
    if (primary_ || !(flags_ & flags::control_pan))
        return error::control_unavailable;
    pan_ = pan;
    return ok;
}

Result BufferImpl::set_frequency(uint32_t frequency)
{
    std::lock_guard guard(mixer_lock);
    device_->catch_up();
    if (primary_ || !(flags_ & flags::control_frequency))
        return error::control_unavailable;
    // Zero returns to the format's own rate.
    if (frequency == 0)
        frequency = format_.format.samples_per_sec;
    if (frequency < frequency_min || frequency > frequency_max)
        return error::invalid_param;
    frequency_ = frequency;
    return ok;
}

Result BufferImpl::set_current_position(uint32_t position)
{
    std::lock_guard guard(mixer_lock);
    device_->catch_up();
    if (primary_)
        return error::invalid_call;
    if (position >= size())
        return error::invalid_param;
    // The offset rounds down to the start of its frame; clearing frames_read_ puts the play cursor
    // on the write cursor.
    position_ = static_cast<uint64_t>(position / align()) << 16;
    frames_read_ = 0;
    return ok;
}

Result BufferImpl::play(uint32_t reserved, uint32_t /*priority*/, uint32_t play_flags)
{
    bool resume_sdl = false;
    {
        std::lock_guard guard(mixer_lock);
        device_->catch_up();
        if (reserved != 0)
            return error::invalid_param;
        if (primary_) {
            // The primary only plays looping; playing it resumes the SDL device after the lock is
            // released.
            if (!(play_flags & play_looping))
                return error::invalid_param;
            device_->primary_playing = true;
            resume_sdl = true;
        } else {
            // Only a start from stopped clears frames_read_; play on a playing buffer only changes
            // looping.
            if (!playing_)
                frames_read_ = 0;
            playing_ = true;
            looping_ = (play_flags & play_looping) != 0;
        }
    }
    // Outside the lock: SDL waits for a running callback, which takes it.
    if (resume_sdl)
        device_->pause_sdl(false);
    return ok;
}

Result BufferImpl::stop()
{
    bool pause = false;
    {
        std::lock_guard guard(mixer_lock);
        device_->catch_up();
        if (primary_) {
            device_->primary_playing = false;
            pause = true;
        } else {
            playing_ = false;
        }
    }
    if (pause)
        device_->pause_sdl(true);
    return ok;
}

Result BufferImpl::lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                        uint32_t* bytes2, uint32_t lock_flags)
{
    std::lock_guard guard(mixer_lock);
    device_->catch_up();
    if (!part1 || !bytes1 || primary_)
        return error::invalid_param;
    *part1 = nullptr;
    *bytes1 = 0;
    if (part2)
        *part2 = nullptr;
    if (bytes2)
        *bytes2 = 0;
    Result result = ok;
    if (should_fail(Call::lock, &result))
        return result;
    if (lock_flags & lock_entire_buffer) {
        offset = 0;
        bytes = size();
    }
    // With the entire flag the size is checked as given, so an empty buffer still fails here.
    if (offset >= size() || bytes == 0 || bytes > size())
        return error::invalid_param;
    // The part past the end wraps to the start. Example: size 1000, offset 900, 300 bytes give 100
    // bytes at 900 and 200 at 0.
    const uint32_t first = std::min(bytes, size() - offset);
    // The mixer stays out until unlock: the caller writes while holding its lock.
    mixer_lock.lock();
    ++locks_held_;
    *part1 = samples_->data() + offset;
    *bytes1 = first;
    // Without both part2 and bytes2 the caller gets only the first part.
    if (first < bytes && part2 && bytes2) {
        *part2 = samples_->data();
        *bytes2 = bytes - first;
    }
    return ok;
}

Result BufferImpl::unlock(void* /*part1*/, uint32_t /*bytes1*/, void* /*part2*/, uint32_t /*bytes2*/)
{
    std::lock_guard guard(mixer_lock);
    // Gives back one level that lock took; with none outstanding the call fails and releases
    // nothing but the guard.
    if (primary_ || locks_held_ == 0)
        return error::invalid_call;
    --locks_held_;
    mixer_lock.unlock();
    return ok;
}

// Adds frames output frames of this buffer into sums, interpolating between source frames and
// moving the cursor; at the end it wraps when looping and otherwise stops and rewinds.
void BufferImpl::mix_into(int32_t* sums, uint32_t frames)
{
    const uint32_t total = frame_count();
    if (total == 0) {
        playing_ = false;
        return;
    }
    const uint32_t channels = format_.format.channels;
    double left_gain = db_gain(volume_);
    double right_gain = left_gain;
    // Example: min distance 1 at distance 4 gives 0.25. side is the cosine between the source's
    // direction and the listener's right: 1 silences the left and keeps the right, 0 keeps both.
    if ((flags_ & flags::control_3d) && channels == 1) {
        // Rolloff 1 between the distances; pan from the side the source lies on.
        const ListenerState& listener = device_->listener;
        const Vector d{placement_.position.x - listener.position.x, placement_.position.y - listener.position.y,
                       placement_.position.z - listener.position.z};
        const double distance = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
        const double min_distance = placement_.min_distance;
        const double max_distance = std::max<double>(placement_.max_distance, min_distance);
        const double gain = min_distance / std::clamp(distance, min_distance, max_distance);
        const Vector right = cross(listener.up, listener.front);
        const double right_length = std::sqrt(double(right.x) * right.x + double(right.y) * right.y +
                                              double(right.z) * right.z);
        double side = 0.0;
        if (distance > 0.0 && right_length > 0.0)
            side = std::clamp((d.x * right.x + d.y * right.y + d.z * right.z) / (distance * right_length), -1.0, 1.0);
        left_gain *= gain * std::min(1.0, 1.0 - side);
        right_gain *= gain * std::min(1.0, 1.0 + side);
    } else if (pan_ > 0) {
        left_gain *= db_gain(-pan_);
    } else if (pan_ < 0) {
        right_gain *= db_gain(pan_);
    }
    const int64_t left = to_fixed(left_gain);
    const int64_t right = to_fixed(right_gain);
    // Source frames per output frame in 16.16: 44100 Hz gives 131072, two frames a step.
    const uint64_t step = (static_cast<uint64_t>(frequency_) << 16) / output_rate;
    const auto* data = reinterpret_cast<const uint8_t*>(samples_->data());
    const uint32_t stride = align();
    // Reads a signed 16-bit sample stored low byte first.
    auto sample = [&](uint32_t frame, uint32_t channel) -> int32_t {
        const uint8_t* at = data + static_cast<size_t>(frame) * stride + channel * 2;
        return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
    };
    // Linear interpolation: fraction 32768 lands halfway between a and b.
    auto value = [&](uint32_t frame, uint32_t next, int64_t fraction, uint32_t channel) -> int64_t {
        const int64_t a = sample(frame, channel);
        const int64_t b = sample(next, channel);
        return a + (((b - a) * fraction) >> 16);
    };
    for (uint32_t i = 0; i < frames; ++i) {
        const auto frame = static_cast<uint32_t>(position_ >> 16);
        const int64_t fraction = static_cast<int64_t>(position_ & 0xFFFF);
        uint32_t next = frame + 1;
        // Past the last frame a looping buffer interpolates toward frame 0; otherwise it holds the
        // last frame.
        if (next >= total)
            next = looping_ ? 0 : frame;
        int64_t l = 0;
        int64_t r = 0;
        if (channels == 1) {
            l = r = value(frame, next, fraction, 0);
        } else if (channels == 2) {
            l = value(frame, next, fraction, 0);
            r = value(frame, next, fraction, 1);
        } else {
            // Channels 0 and 1 go to left and right, 2 to both and 4 and 5 to left and right at
            // 0.707; channel 3 is not mixed.
            const int64_t centre = (value(frame, next, fraction, 2) * downmix_side) >> 16;
            l = value(frame, next, fraction, 0) + centre + ((value(frame, next, fraction, 4) * downmix_side) >> 16);
            r = value(frame, next, fraction, 1) + centre + ((value(frame, next, fraction, 5) * downmix_side) >> 16);
        }
        sums[i * 2] = saturate_add(sums[i * 2], (l * left) >> 16);
        sums[i * 2 + 1] = saturate_add(sums[i * 2 + 1], (r * right) >> 16);
        const uint64_t before = position_ >> 16;
        position_ += step;
        // Counts whole source frames passed, which bounds the play cursor's lead.
        frames_read_ += (position_ >> 16) - before;
        // At the end a looping cursor keeps its fraction; a one-shot stops and rewinds, leaving
        // the rest of the block to other buffers.
        if ((position_ >> 16) >= total) {
            if (looping_) {
                position_ -= static_cast<uint64_t>(total) << 16;
            } else {
                playing_ = false;
                position_ = 0;
                return;
            }
        }
    }
}

} // namespace

// ---- objects ----

Object::Object()
{
    ++live_objects;
}

Object::~Object()
{
    --live_objects;
}

uint32_t Object::add_ref()
{
    // Reference counts change under mixer_lock, the lock that also guards the mixer's state.
    std::lock_guard guard(mixer_lock);
    return ++references_;
}

uint32_t Object::release()
{
    {
        std::lock_guard guard(mixer_lock);
        // A count already at zero is left alone and nothing is deleted.
        if (references_ == 0)
            return 0;
        if (--references_ > 0)
            return references_;
    }
    // Deleted outside the lock: the destructors take it themselves, and the device's must not run
    // while it is held.
    delete this;
    return 0;
}

Result direct_sound_create8(const void* guid, Device** out, void* outer)
{
    if (!out)
        return error::invalid_param;
    *out = nullptr;
    // Only the default device is supported: a guid or an outer object is invalid.
    if (guid || outer)
        return error::invalid_param;
    {
        std::lock_guard guard(mixer_lock);
        Result result = ok;
        if (should_fail(Call::create_device, &result))
            return result;
    }
    auto* device = new DeviceImpl;
    // SDL's open may wait for its own threads: not under the mixer's lock.
    if (!device->start()) {
        device->release();
        return error::no_driver;
    }
    std::lock_guard guard(mixer_lock);
    // The newest device becomes the one the callback and the hooks act on.
    live_device = device;
    *out = device;
    return ok;
}

// ---- hooks ----

void script_failure(Call call, FailurePlan plan)
{
    std::lock_guard guard(mixer_lock);
    // Replaces any earlier plan for this call, with its counts started afresh.
    hooks.plans[static_cast<size_t>(call)] = plan;
    hooks.planned[static_cast<size_t>(call)] = true;
}

void clear_failures()
{
    std::lock_guard guard(mixer_lock);
    // Clears the plans only; manual mixing and recording stay as they were.
    hooks.planned.fill(false);
}

void set_manual_mixing(bool manual)
{
    std::lock_guard guard(mixer_lock);
    // Read by start, so only devices started afterwards follow it.
    hooks.manual = manual;
}

bool run_mixer(uint32_t frames)
{
    std::lock_guard guard(mixer_lock);
    if (!live_device)
        return false;
    // The mixed block is thrown away here, but mix still moves the cursors and feeds the capture
    // and the recording; false when no device is live.
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    live_device->mix(out.data(), frames);
    return true;
}

void set_recording(bool recording)
{
    std::lock_guard guard(mixer_lock);
    hooks.recording = recording;
}

std::vector<int16_t> take_recording()
{
    std::lock_guard guard(mixer_lock);
    std::vector<int16_t> result;
    // The swap hands over what was recorded and leaves the recording empty.
    result.swap(hooks.recorded);
    return result;
}

OutputKind output_kind()
{
    std::lock_guard guard(mixer_lock);
    return live_device ? live_device->output : OutputKind::none;
}

uint32_t live_object_count()
{
    return live_objects.load();
}

void reset_hooks()
{
    // Returns every hook to its starting state: no plans apply, the output is chosen normally and
    // nothing is recorded.
    std::lock_guard guard(mixer_lock);
    hooks.planned.fill(false);
    hooks.manual = false;
    hooks.recording = false;
    hooks.recorded.clear();
}

} // namespace platform::sound
