/*
 * Plays sounds through DirectSound 8, loaded at run time. A Creator loads the library, makes the
 * device and a 16-bit stereo primary buffer, and builds the one Hardware; the Hardware owns the
 * listener and lists the live static and stream channels. Static channels share one fully decoded
 * buffer per hardware, type and name (ChannelStaticRep, counted in a map) and each plays a
 * duplicate of it. 3D static channels hold a duplicate only while they rank within voice_limit_ by
 * priority, which Hardware::update recomputes on each call. A stream channel owns a ring buffer
 * that its update refills from a queue of sources as the play cursor moves; listener and 3D
 * settings are deferred and applied together by the commit at the end of Hardware::update.
 */
#include "vadu/noise/directx8.h"

#include "vadu/exception.h"
#include "vadu/log.h"
#include "vadu/noise/data_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vadu::noise::hard::directx8 {

namespace ds = platform::sound;

namespace {

// The one Hardware a Creator made. It is null when none exists or creation failed, and update and
// Creator::get pass that on.
Hardware* hardware_instance = nullptr;
platform::ModuleHandle dsound_module = nullptr;
ds::CreateProc create_proc = nullptr;

// Shared static buffers. The map is made on the first acquire and deleted when its last entry is
// released.
std::map<ChannelStaticRep::Key, ChannelStaticRep*>* reps = nullptr;

// Sample rate of every stream channel's buffer format.
constexpr uint32_t stream_rate = 22050;
constexpr uint32_t flags_2d = 0x180E0;
constexpr uint32_t flags_3d = 0x18090;
constexpr uint32_t flags_surround = 0x18080;

// The buffer format and flags of a channel type.
void fill_format(const Atom& type, uint32_t rate, ds::WaveFormatExtensible& format, uint32_t& flags)
{
    // Surround is six 16-bit channels (12-byte frames) in the extensible form. Type3D is 16-bit
    // mono with 2-byte frames, and any other type is 16-bit stereo with 4-byte frames.
    format = {};
    if (type == atoms::Surround) {
        format.format = {ds::format_extensible, 6, rate, 0, 12, 16, 22};
        format.valid_bits_per_sample = 16;
        format.channel_mask = 0x3F;
        std::memcpy(format.sub_format, ds::subformat_pcm, sizeof(format.sub_format));
        flags = flags_surround;
    } else if (type == atoms::Type3D) {
        format.format = {ds::format_pcm, 1, rate, 0, 2, 16, 0};
        flags = flags_3d;
    } else {
        format.format = {ds::format_pcm, 2, rate, 0, 4, 16, 0};
        flags = flags_2d;
    }
    // The byte rate follows from the frame size: stereo at 22050 gives 4 * 22050 = 88200.
    format.format.avg_bytes_per_sec = format.format.block_align * rate;
}

// Copies the source's window into 16-bit frames in the type's channel layout.
void copy_frames(DataSource& source, const Atom& type, uint8_t* destination, uint32_t align)
{
    // Each id writes its 16-bit sample into its own 2-byte slot of every frame, with the frame
    // size as stride. The order of ids is the order of slots in a frame.
    if (type == atoms::Surround) {
        static constexpr uint32_t ids[6] = {layout::front_left, layout::front_right, layout::centre,
                                            layout::low_frequency, layout::back_left, layout::back_right};
        for (uint32_t i = 0; i < 6; ++i)
            source.get_data(ids[i], destination + i * 2, align, 16);
    } else if (type == atoms::Type3D) {
        source.get_data(layout::mono, destination, align, 16);
    } else {
        source.get_data(layout::left, destination, align, 16);
        source.get_data(layout::right, destination + 2, align, 16);
    }
}

// Maps pan -1..1 linearly to -10000..10000 as (pan + 1) * 10000 - 10000, so 0.5 gives 5000.
int32_t to_pan(double pan)
{
    return static_cast<int32_t>((pan + 1.0) * 20000 * 0.5 - 10000);
}

float distance(const math::Vector3& a, const math::Vector3& b)
{
    const float x = a.x - b.x;
    const float y = a.y - b.y;
    const float z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

bool same(const math::Vector3& a, const math::Vector3& b)
{
    // Exact comparison; it only serves to skip resending an unchanged value.
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

} // namespace

int32_t to_directsound_volume(double volume)
{
    // log10 is clamped to -10..0 and scaled to -10000..0, which is the level times 1000. So 1 or
    // more gives 0, 0.1 gives -1000, and 0 or less gives -10000.
    double level = volume > 0.0 ? std::log10(volume) : -10.0;
    level = std::clamp(level, -10.0, 0.0);
    return static_cast<int32_t>(((level + 10.0) / 10.0) * 10000 - 10000);
}

// ---- hardware ----

Hardware::Hardware(ds::Device* device, ds::Buffer* primary) : device_(device), primary_(primary)
{
    // The primary buffer plays looping for the life of the Hardware, and the destructor stops it.
    // The listener interface may be missing, so every listener call checks listener_.
    primary_->play(0, 0, ds::play_looping);
    void* listener = nullptr;
    if (ds::succeeded(primary_->query_interface(ds::Interface::listener, &listener)))
        listener_ = static_cast<ds::Listener*>(listener);
}

Hardware::~Hardware()
{
    // Channels are detached before the device goes: each drops its buffers and its hardware
    // pointer, so deleting a channel later touches neither this object nor released interfaces.
    for (ChannelStatic* channel : static_channels_) {
        channel->stop();
        channel->detach();
    }
    static_channels_.clear();
    channels_3d_.clear();
    for (ChannelStream* channel : stream_channels_)
        channel->detach();
    stream_channels_.clear();
    if (listener_)
        listener_->release();
    primary_->stop();
    primary_->release();
    device_->release();
}

bool Hardware::change_attribute(const Atom& name, double value)
{
    if (name == atoms::GlobalVolume) {
        // Clamped to 0..1 and applied to the primary buffer.
        global_volume_ = std::clamp(value, 0.0, 1.0);
        primary_->set_volume(to_directsound_volume(global_volume_));
        return true;
    }
    return false;
}

bool Hardware::change_attribute(const Atom& name, const math::Vector3& value)
{
    if (name == atoms::Position) {
        position_ = value;
        if (listener_)
            listener_->set_position(value.x, value.y, value.z, ds::apply_deferred);
        return true;
    }
    if (name == atoms::Speed) {
        speed_ = value;
        if (listener_)
            listener_->set_velocity(value.x, value.y, value.z, ds::apply_deferred);
        return true;
    }
    // Up and front are only stored; update sends them to the listener together as one orientation.
    if (name == atoms::Up) {
        up_ = value;
        return true;
    }
    if (name == atoms::Front) {
        front_ = value;
        return true;
    }
    return false;
}

bool Hardware::change_attribute(const Atom& name, const animate::ThirdValueKind& /*value*/)
{
    // Environment is accepted but has no effect here.
    return name == atoms::Environment;
}

noise::Channel* Hardware::create_static_channel(const Atom& type, const filesystem::String& name)
{
    return new ChannelStatic(this, type, name);
}

noise::Channel* Hardware::create_stream_channel(const Atom& type)
{
    // Stream channels get a five-second ring buffer.
    return new ChannelStream(this, type, 5.0);
}

void Hardware::update(double seconds)
{
    // 3D channels advance first, and finished ones leave the list. A channel without a buffer
    // moves its position by the elapsed time.
    for (auto it = channels_3d_.begin(); it != channels_3d_.end();) {
        (*it)->update(seconds, position_);
        if ((*it)->is_finished())
            it = channels_3d_.erase(it);
        else
            ++it;
    }
    // list::sort is a stable merge sort.
    channels_3d_.sort([](ChannelStatic* a, ChannelStatic* b) { return b->get_priority() < a->get_priority(); });
    // After the sort the highest priorities come first. The sort is stable, so equal priorities
    // keep their order and do not trade buffers from one call to the next. The first voice_limit_
    // channels hold a duplicate, and the rest give theirs up, which saves their play position.
    int32_t index = 0;
    for (ChannelStatic* channel : channels_3d_) {
        if (index < voice_limit_ && !channel->has_buffer())
            channel->acquire_buffer();
        else if (index >= voice_limit_ && channel->has_buffer())
            channel->release_buffer();
        ++index;
    }
    for (ChannelStream* channel : stream_channels_)
        channel->update();
    // Orientation and the commit come last, so every deferred listener and 3D-buffer setting of
    // this update takes effect at once.
    if (listener_) {
        listener_->set_orientation(front_.x, front_.y, front_.z, up_.x, up_.y, up_.z, ds::apply_deferred);
        listener_->commit_deferred_settings();
    }
}

// ---- creator ----

Creator::Creator() : WindowCreator(512, 384, true)
{
    // Only one Hardware may exist at a time; a second creator throws.
    if (hardware_instance)
        throw Gluck("vadu::noise::hard::directx8::Creator::Creator", "Hardware already exists");
    // Each failing step gives back what the steps before it made.
    if (!dsound_module)
        dsound_module = platform::load_library("DSOUND.DLL");
    // Each failure below logs and returns with no Hardware, so get() returns null. The library
    // stays loaded until the destructor frees it.
    if (!dsound_module) {
        logs::note("DirectSound is lower than 8\n");
        return;
    }
    // Only DirectSound 8 is used; a library without DirectSoundCreate8 is treated as older.
    create_proc = reinterpret_cast<ds::CreateProc>(platform::get_proc_address(dsound_module, "DirectSoundCreate8"));
    if (!create_proc) {
        logs::note("DirectSound is lower than 8\n");
        return;
    }
    ds::Device* device = nullptr;
    if (ds::failed(create_proc(nullptr, &device, nullptr)) || !device) {
        logs::note("Failed to create DirectSound instance\n");
        return;
    }
    if (ds::failed(device->set_cooperative_level(get_window().window, ds::cooperative_priority))) {
        logs::note("Failed to SetCooperativeLevel\n");
        device->release();
        return;
    }
    ds::BufferDesc desc;
    desc.flags = ds::flags::primary_buffer | ds::flags::control_3d;
    ds::Buffer* primary = nullptr;
    if (ds::failed(device->create_sound_buffer(&desc, &primary, nullptr)) || !primary) {
        logs::note("Failed to CreateSoundBuffer\n");
        device->release();
        return;
    }
    // Primary format: 16-bit stereo at 22050 Hz, with 4-byte frames and 88200 bytes a second.
    ds::WaveFormat format{ds::format_pcm, 2, 22050, 88200, 4, 16, 0};
    if (ds::failed(primary->set_format(&format))) {
        logs::note("Failed to primary_buffer->SetFormat\n");
        primary->release();
        device->release();
        return;
    }
    // Hardware takes over both interfaces and releases them in its destructor.
    hardware_instance = new Hardware(device, primary);
}

Creator::~Creator()
{
    // Deleting the hardware detaches every channel before the library is freed.
    delete hardware_instance;
    hardware_instance = nullptr;
    create_proc = nullptr;
    if (dsound_module) {
        platform::free_library(dsound_module);
        dsound_module = nullptr;
    }
}

Hardware* Creator::get()
{
    return hardware_instance;
}

void update(double seconds)
{
    if (hardware_instance)
        hardware_instance->update(seconds);
}

// ---- channel base ----

bool ChannelBase::change_attribute(const Atom& name, double value)
{
    // Volume is clamped to 0..1 and sent only when the value differs from the stored one. Without
    // a buffer it waits for acquire_buffer, which sends it.
    if (name == atoms::Volume) {
        if (value != volume_) {
            volume_ = std::clamp(value, 0.0, 1.0);
            if (buffer_)
                buffer_->set_volume(to_directsound_volume(volume_));
        }
        return true;
    }
    // Any nonzero value turns looping on.
    if (name == atoms::Loop) {
        loop_ = value != 0.0;
        return true;
    }
    if (name == atoms::Pan) {
        pan_ = value;
        if (buffer_)
            buffer_->set_pan(to_pan(pan_));
        return true;
    }
    // Distances are kept as doubles for the priority formula. When a 3D buffer exists, they are
    // sent to it as deferred floats.
    if (name == atoms::MinDistance) {
        min_distance_ = value;
        if (buffer_3d_)
            buffer_3d_->set_min_distance(static_cast<float>(value), ds::apply_deferred);
        return true;
    }
    if (name == atoms::MaxDistance) {
        max_distance_ = value;
        if (buffer_3d_)
            buffer_3d_->set_max_distance(static_cast<float>(value), ds::apply_deferred);
        return true;
    }
    return false;
}

bool ChannelBase::change_attribute(const Atom& name, const math::Vector3& value)
{
    if (name == atoms::Position) {
        // Unchanged values are not resent; new ones wait for the commit in Hardware::update.
        if (!same(value, position_)) {
            position_ = value;
            if (buffer_3d_)
                buffer_3d_->set_position(value.x, value.y, value.z, ds::apply_deferred);
        }
        return true;
    }
    if (name == atoms::Speed) {
        if (!same(value, speed_)) {
            speed_ = value;
            if (buffer_3d_)
                buffer_3d_->set_velocity(value.x, value.y, value.z, ds::apply_deferred);
        }
        return true;
    }
    return false;
}

bool ChannelBase::get_attribute(const Atom& name, double& value)
{
    if (name == atoms::Volume) {
        value = volume_;
        return true;
    }
    return false;
}

// ---- static sounds ----

ChannelStaticRep::ChannelStaticRep(const Key& rep_key) : key(rep_key)
{
    // The key is hardware, type and name; the type picks the buffer format and the channel layout
    // of the copy.
    const Atom& type = std::get<1>(key);
    const filesystem::String& name = std::get<2>(key);
    String why;
    source = create_data_source(name, &why);
    // A name no opener takes throws with the collected reasons, and acquire then inserts nothing.
    if (!source)
        throw GluckBadResource("vadu::noise::hard::directx8::ChannelStaticRep::ChannelStaticRep",
                               "Could not create DataSource for static channel: " + why, name);
    uint32_t flags = 0;
    fill_format(type, source->get_frequency(), format, flags);
    const uint32_t align = format.format.block_align;
    // The buffer holds the whole sound, length in frames times frame size: 22050 stereo frames
    // give 88200 bytes.
    size = source->get_length() * align;
    ds::BufferDesc desc;
    desc.flags = flags | ds::flags::loc_defer;
    desc.buffer_bytes = size;
    desc.format = &format.format;
    ds::Device* device = std::get<0>(key)->get_device();
    // A failed buffer is logged once and left null. The rep stays cached, so channels of this
    // sound stay silent and do not retry.
    if (ds::failed(device->create_sound_buffer(&desc, &buffer, nullptr)) || !buffer) {
        buffer = nullptr;
        logs::note("CreateSoundBuffer() failed. sound: ", name.get_text(), "\n");
        return;
    }
    void* part1 = nullptr;
    uint32_t bytes1 = 0;
    if (ds::failed(buffer->lock(0, size, &part1, &bytes1, nullptr, nullptr, 0))) {
        logs::note("buffer->Lock() failed. sound: ", name.get_text(), "\n");
        return;
    }
    auto* at = static_cast<uint8_t*>(part1);
    // Each pass asks for the whole length and copies until the locked frames are used up. A source
    // that ends early is logged, and copying stops there.
    uint32_t frames = bytes1 / align;
    while (frames > 0) {
        const uint32_t decoded = source->decode(source->get_length());
        if (decoded == 0) {
            logs::note("SoundSource failed to decode promissed number of samples: ", name.get_text(), "\n");
            break;
        }
        // The copy covers the whole window: never more than the buffer still holds.
        const uint32_t count = std::min(decoded, frames);
        // copy_frames writes the entire window, so a window larger than the space left goes into a
        // scratch vector first, and only count frames are taken from it.
        if (count == decoded) {
            copy_frames(*source, type, at, align);
        } else {
            std::vector<uint8_t> window(static_cast<size_t>(decoded) * align);
            copy_frames(*source, type, window.data(), align);
            std::memcpy(at, window.data(), static_cast<size_t>(count) * align);
        }
        at += static_cast<size_t>(count) * align;
        frames -= count;
    }
    // Unlocks with the pointer and byte count the lock returned.
    buffer->unlock(part1, bytes1, nullptr, 0);
}

ChannelStaticRep::~ChannelStaticRep()
{
    if (buffer)
        buffer->release();
    delete source;
}

// A key already present gets one more use; otherwise a new rep starts with one.
ChannelStaticRep* ChannelStaticRep::acquire(Hardware* hardware, const Atom& type, const filesystem::String& name)
{
    const Key key{hardware, type, name};
    if (reps) {
        const auto found = reps->find(key);
        if (found != reps->end()) {
            ++found->second->use_count;
            return found->second;
        }
    }
    auto* rep = new ChannelStaticRep(key); // may throw: nothing is inserted then
    if (!reps)
        reps = new std::map<Key, ChannelStaticRep*>;
    (*reps)[key] = rep;
    rep->use_count = 1;
    return rep;
}

void ChannelStaticRep::release(ChannelStaticRep* rep)
{
    // Null is ignored. The last release removes the entry by its key, deletes the map once it is
    // empty, and deletes the rep with its buffer and source.
    if (!rep || --rep->use_count > 0)
        return;
    if (reps) {
        reps->erase(rep->key);
        if (reps->empty()) {
            delete reps;
            reps = nullptr;
        }
    }
    delete rep;
}

size_t ChannelStaticRep::live_count()
{
    return reps ? reps->size() : 0;
}

// Each sounding channel gets its own duplicate, which shares the rep's samples but has its own
// position, volume and pan. It throws when the rep has no buffer or the duplicate is refused.
ds::Buffer* ChannelStaticRep::create_diplicate()
{
    ds::Buffer* duplicate = nullptr;
    if (buffer)
        std::get<0>(key)->get_device()->duplicate_sound_buffer(buffer, &duplicate);
    if (!duplicate)
        throw Gluck("vadu::noise::hard::directx8::ChannelStaticRep::create_diplicate", "DuplicateSoundBuffer() failed");
    return duplicate;
}

// The rep is acquired before the channel registers, so a sound that cannot open throws before the
// channel joins the hardware's list.
ChannelStatic::ChannelStatic(Hardware* hardware, const Atom& type, const filesystem::String& name)
    : hardware_(hardware), type_(type), rep_(ChannelStaticRep::acquire(hardware, type, name))
{
    hardware_->static_channels_.push_back(this);
}

ChannelStatic::~ChannelStatic()
{
    if (!hardware_)
        return; // detached: the hardware gave everything back already
    // stop takes the channel off the 3D list and frees its buffer before the rep use is given
    // back.
    stop();
    hardware_->static_channels_.remove(this);
    ChannelStaticRep::release(rep_);
}

// Called by the hardware's destructor. The buffer goes first, then the rep use; the null hardware_
// makes play and stop do nothing, and finished_ reports the sound over.
void ChannelStatic::detach()
{
    release_buffer();
    ChannelStaticRep::release(rep_);
    rep_ = nullptr;
    hardware_ = nullptr;
    finished_ = true;
}

bool ChannelStatic::change_attribute(const Atom& name, double value)
{
    if (!ChannelBase::change_attribute(name, value))
        return false;
    // Changing Loop on a sounding buffer calls play again with the new looping flag.
    if (name == atoms::Loop && buffer_ && !finished_)
        buffer_->play(0, 0, loop_ ? ds::play_looping : 0);
    return true;
}

void ChannelStatic::play(DataSource* /*source*/)
{
    if (!hardware_)
        return;
    // Playing again starts from the beginning.
    stop();
    // A sound whose buffer could not be made (logged when it was built) stays silent
    // rather than failing every play.
    if (!rep_->buffer)
        return;
    play_position_ = 0;
    finished_ = false;
    // 3D channels only join the hardware's list, and the next update gives them a buffer if they
    // rank within the voice limit. Other channels get a buffer now.
    if (type_ == atoms::Type3D)
        hardware_->channels_3d_.push_back(this);
    else
        acquire_buffer();
}

void ChannelStatic::stop()
{
    if (!hardware_)
        return;
    if (type_ == atoms::Type3D)
        hardware_->channels_3d_.remove(this);
    // release_buffer saves the play position, which is then reset to 0 so the next play starts at
    // the beginning.
    release_buffer();
    finished_ = true;
    play_position_ = 0;
}

bool ChannelStatic::is_finished()
{
    // The hardware does not update non-3D channels, so their status is polled here with zero
    // elapsed time. The listener position does not matter, as only 3D channels are ranked.
    if (hardware_ && type_ != atoms::Type3D)
        update(0.0, math::Vector3{});
    return finished_;
}

void ChannelStatic::update(double seconds, const math::Vector3& listener)
{
    const double d = distance(position_, listener);
    // Priority halves for each min_distance_ of distance, with the distance clamped to [min, max].
    // With min 1 and max 10, a distance of 3 gives 2^-3 = 0.125, and anything past 10 gives 2^-10.
    priority_ = std::pow(2.0, -(std::clamp(d, min_distance_, std::max(min_distance_, max_distance_)) / min_distance_));
    // A held buffer counts as finished once it stops playing.
    if (buffer_) {
        uint32_t status = 0;
        buffer_->get_status(&status);
        if (!(status & ds::status_playing)) {
            release_buffer();
            finished_ = true;
        }
    } else if (!finished_ && rep_) {
        // A 3D channel without a buffer keeps time itself. At 22050 Hz with 2-byte frames, 0.1 s
        // moves 2205 frames, 4410 bytes. Looping wraps modulo the size; otherwise passing the end
        // finishes the channel.
        const uint32_t align = rep_->format.format.block_align;
        play_position_ += static_cast<uint32_t>(rep_->format.format.samples_per_sec * seconds) * align;
        if (play_position_ >= rep_->size) {
            if (loop_ && rep_->size > 0)
                play_position_ %= rep_->size;
            else
                finished_ = true;
        }
    }
}

void ChannelStatic::acquire_buffer()
{
    // create_diplicate throws when the rep has no buffer; play never lists such a channel.
    buffer_ = rep_->create_diplicate();
    if (type_ == atoms::Type3D) {
        void* buffer_3d = nullptr;
        // 3D settings are deferred; the commit in Hardware::update applies them.
        if (ds::succeeded(buffer_->query_interface(ds::Interface::buffer_3d, &buffer_3d))) {
            buffer_3d_ = static_cast<ds::Buffer3D*>(buffer_3d);
            buffer_3d_->set_position(position_.x, position_.y, position_.z, ds::apply_deferred);
            buffer_3d_->set_velocity(speed_.x, speed_.y, speed_.z, ds::apply_deferred);
            buffer_3d_->set_min_distance(static_cast<float>(min_distance_), ds::apply_deferred);
            buffer_3d_->set_max_distance(static_cast<float>(max_distance_), ds::apply_deferred);
        }
    }
    buffer_->set_volume(to_directsound_volume(volume_));
    buffer_->set_pan(to_pan(pan_));
    // Playback resumes at the saved or counted position, so a voice that regains its buffer goes
    // on where the sound would be.
    buffer_->set_current_position(play_position_);
    buffer_->play(0, 0, loop_ ? ds::play_looping : 0);
}

void ChannelStatic::release_buffer()
{
    if (!buffer_)
        return;
    // The position is saved before the release so a later acquire_buffer resumes from it.
    buffer_->get_current_position(&play_position_, nullptr);
    if (buffer_3d_) {
        buffer_3d_->release();
        buffer_3d_ = nullptr;
    }
    buffer_->release();
    buffer_ = nullptr;
}

// ---- stream ----

ChannelStream::ChannelStream(Hardware* hardware, const Atom& type, double seconds) : hardware_(hardware), type_(type)
{
    uint32_t flags = 0;
    fill_format(type, stream_rate, format_, flags);
    // Five seconds at 22050 Hz in stereo is 110250 frames, 441000 bytes. The refill block is a
    // quarter of that, 110250 bytes, and update writes only when at least a block is free.
    buffer_size_ = static_cast<uint32_t>(stream_rate * seconds) * format_.format.block_align;
    refill_block_ = static_cast<uint32_t>(buffer_size_ * 0.25);
    ds::BufferDesc desc;
    desc.flags = flags;
    desc.buffer_bytes = buffer_size_;
    desc.format = &format_.format;
    // A failed buffer leaves buffer_ null, so play then only queues sources and update does
    // nothing.
    if (ds::failed(hardware_->get_device()->create_sound_buffer(&desc, &buffer_, nullptr)))
        buffer_ = nullptr;
    if (buffer_ && type_ == atoms::Type3D) {
        void* buffer_3d = nullptr;
        if (ds::succeeded(buffer_->query_interface(ds::Interface::buffer_3d, &buffer_3d)))
            buffer_3d_ = static_cast<ds::Buffer3D*>(buffer_3d);
    }
    hardware_->stream_channels_.push_back(this);
}

ChannelStream::~ChannelStream()
{
    if (hardware_)
        hardware_->stream_channels_.remove(this);
    // Queued sources belong to the channel and are deleted with it.
    for (DataSource* source : queue_)
        delete source;
    queue_.clear();
    // When the hardware already detached the channel, detach finds everything null and changes
    // nothing.
    detach();
}

void ChannelStream::detach()
{
    playing_ = false;
    if (buffer_3d_) {
        buffer_3d_->release();
        buffer_3d_ = nullptr;
    }
    if (buffer_) {
        buffer_->stop();
        buffer_->release();
        buffer_ = nullptr;
    }
    hardware_ = nullptr;
}

// The channel takes ownership of each non-null source. Only a source entering an empty queue
// starts playback: the buffer is reset, set to that source's rate, filled whole and started
// looping. Later sources wait until fill drops the ones ahead of them.
void ChannelStream::play(DataSource* source)
{
    if (!source)
        return;
    queue_.push_back(source);
    if (queue_.size() != 1 || !buffer_)
        return;
    buffer_->stop();
    buffer_->set_current_position(0);
    buffer_->set_frequency(source->get_frequency());
    fill_cursor_ = 0;
    silence_written_ = 0;
    playing_ = true;
    fill(0, buffer_size_);
    buffer_->play(0, 0, ds::play_looping);
    update();
}

void ChannelStream::stop()
{
    playing_ = false;
    if (buffer_)
        buffer_->stop();
    // Stopping drops every queued source, so a later play starts afresh.
    for (DataSource* source : queue_)
        delete source;
    queue_.clear();
}

void ChannelStream::update()
{
    if (!buffer_ || !playing_)
        return;
    uint32_t play = 0;
    uint32_t write = 0;
    // play and write are byte offsets, and the bytes from write round to play are free.
    // fill_cursor_ marks where the last fill stopped.
    buffer_->get_current_position(&play, &write);
    uint32_t& fill_at = fill_cursor_;
    const uint32_t size = buffer_size_;
    const uint32_t block = refill_block_;
    if (write > play) {
        // A cursor between play and write would overwrite bytes still due to play, so it jumps to
        // write.
        if (play < fill_at && fill_at < write)
            fill_at = write;
        if (fill_at >= write) {
            // Free space wraps here. With size 441000, fill_at 400000 and play 100000 it is 141000
            // bytes, at least one block of 110250, so the tail is filled and then 0..play.
            if ((size - fill_at) + play >= block) {
                fill(fill_at, size - fill_at);
                fill_at = 0;
                fill(0, play);
                fill_at = play;
            }
        } else if (fill_at < play && play - fill_at >= block) {
            fill(fill_at, play - fill_at);
            fill_at = play;
        }
    } else if (write < play) {
        // Once the cursors have wrapped, the free space is write..play, and a fill cursor outside
        // it restarts at write.
        if (fill_at < write || fill_at > play)
            fill_at = write;
        if (play - fill_at >= block) {
            fill(fill_at, play - fill_at);
            fill_at = play;
        }
    }
    // Checked on every update, whatever the cursors did.
    if (silence_written_ >= size) {
        // Once a whole buffer of silence has been written since the last decoded frame, nothing
        // audible is left, so the buffer stops.
        playing_ = false;
        buffer_->stop();
    }
}

void ChannelStream::fill(uint32_t offset, uint32_t bytes)
{
    // Fills the region frame by frame from the front of the queue and drops each source that ends.
    // Only the first locked part is used; update never passes a region that wraps, splitting such
    // a region into two calls.
    if (bytes == 0)
        return;
    void* part1 = nullptr;
    uint32_t bytes1 = 0;
    if (ds::failed(buffer_->lock(offset, bytes, &part1, &bytes1, nullptr, nullptr, 0)) || bytes1 == 0)
        return;
    const uint32_t align = format_.format.block_align;
    auto* at = static_cast<uint8_t*>(part1);
    uint32_t frames = bytes1 / align;
    while (frames > 0) {
        if (queue_.empty()) {
            // An empty queue writes silence and counts it toward stopping.
            std::memset(at, 0, static_cast<size_t>(frames) * align);
            silence_written_ += frames * align;
            break;
        }
        DataSource* source = queue_.front();
        const uint32_t decoded = source->decode(frames);
        if (decoded == 0) {
            // A looping source that is alone in the queue is rewound, not dropped.
            if (queue_.size() == 1 && loop_) {
                // The loop resumes at the next fill; the rest of this region is silent.
                source->rewind();
                std::memset(at, 0, static_cast<size_t>(frames) * align);
                break;
            }
            // A source that ended and is not looping, or that has others behind it, is deleted,
            // and the next one continues the same region.
            queue_.pop_front();
            delete source;
            continue;
        }
        const uint32_t count = std::min(decoded, frames);
        // decode was asked for at most frames, so the whole window fits. Real frames reset the
        // silence count.
        copy_frames(*source, type_, at, align);
        at += static_cast<size_t>(count) * align;
        frames -= count;
        silence_written_ = 0;
    }
    buffer_->unlock(part1, bytes1, nullptr, 0);
}

} // namespace vadu::noise::hard::directx8
