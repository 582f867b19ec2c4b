// Showing presented frames: the window's present when one is registered, else the headless
// one, which keeps the last frame in memory and writes PNG snapshots when asked.

#include "platform/gfx/present.h"

#include "platform/gfx/raster.h"

#include "platform/clock.h"

#include "platform/window.h"

#include <png.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace platform::gfx {
namespace {

// Snapshot settings as read from the environment. `every` is at least 1, because read_settings
// accepts only positive values, so the modulo in take_snapshot never divides by zero.
struct SnapshotSettings {
    std::string directory; // empty: no snapshots
    // A frame is written when its number is a multiple of this. With 3, frames 3, 6, 9 and so on
    // are written, and frame numbers start at 1.
    uint64_t every = 1;
};

// State of the headless present that lasts across frames until reset_presentation replaces it with
// a fresh one.
struct HeadlessState {
    std::optional<SnapshotSettings> settings; // read at the first present
    PresentedFrame frame;
    uint64_t frames = 0;
    // Set once the snapshot folder has been created and checked. It is cleared after any failed
    // write, so the next snapshot tries to create the folder again.
    bool directory_ready = false;
    // Only the first failing snapshot is reported on stderr.
    bool failure_logged = false;
};

HeadlessState& headless_state()
{
    static HeadlessState state;
    return state;
}

// QUILLO_SNAPSHOT_EVERY is looked at only when QUILLO_SNAPSHOTS names a non-empty directory. An
// unset or empty directory turns snapshots off.
SnapshotSettings read_settings()
{
    SnapshotSettings settings;
    if (const char* directory = std::getenv("QUILLO_SNAPSHOTS"))
        settings.directory = directory;
    const char* every = std::getenv("QUILLO_SNAPSHOT_EVERY");
    if (!settings.directory.empty() && every && *every) {
        const char* end = every + std::strlen(every);
        uint64_t value = 0;
        // The whole string must parse to a nonzero value. "10" gives 10, while "10x", "0", "-2" or
        // a number past uint64_t keep every at 1 and print the warning.
        const auto [stop, error] = std::from_chars(every, end, value);
        if (error == std::errc{} && stop == end && value > 0)
            settings.every = value;
        else
            std::fprintf(stderr,
                         "quillo: QUILLO_SNAPSHOT_EVERY=%s is not a positive whole number; every frame is written\n",
                         every);
    }
    return settings;
}

} // namespace

// Fills frame with 4 bytes per pixel in B,G,R,A memory order, rows packed width·4 bytes apart,
// whatever the back buffer's format, pitch or sample count.
void read_back_buffer(const Surface& back_buffer, PresentedFrame& frame)
{
    const uint32_t width = back_buffer.width();
    const uint32_t height = back_buffer.height();
    frame.width = width;
    frame.height = height;
    frame.pixels.resize(size_t{width} * height * 4);
    const Format format = back_buffer.format();
    const uint32_t bytes = bytes_per_pixel(format);
    const uint8_t* pixels = back_buffer.pixels();
    uint32_t pitch = back_buffer.pitch();
    // With 4-byte formats resolve writes straight into frame.pixels. Source and target rows then
    // coincide, and the row loop skips its copy. Other formats resolve into scratch memory first
    // and are decoded below.
    if (back_buffer.samples() > 1) {
        // The samples are averaged first, into the frame itself when it has the layout.
        const raster::ColorView from{const_cast<uint8_t*>(pixels), static_cast<int32_t>(pitch), width, height, format,
                                     back_buffer.samples()};
        raster::ColorView to{frame.pixels.data(), static_cast<int32_t>(width * 4), width, height, format};
        // Scratch memory kept per thread and reused, so it reallocates only when a frame needs
        // more than any earlier one on this thread.
        thread_local std::vector<uint8_t> resolved;
        if (bytes != 4) {
            resolved.resize(size_t{width} * height * bytes);
            to.pixels = resolved.data();
            to.pitch = static_cast<int32_t>(width * bytes);
        }
        raster::resolve(from, to);
        pixels = to.pixels;
        pitch = static_cast<uint32_t>(to.pitch);
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* source = pixels + size_t{y} * pitch;
        uint8_t* target = frame.pixels.data() + size_t{y} * width * 4;
        if (format == Format::a8r8g8b8) {
            if (source != target)
                std::memcpy(target, source, size_t{width} * 4);
        } else if (format == Format::x8r8g8b8) {
            if (source != target)
                std::memcpy(target, source, size_t{width} * 4);
            for (uint32_t x = 0; x < width; ++x)
                target[x * 4 + 3] = 0xFF;
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                // decode_color gives 0xAARRGGBB, so the low byte, blue, goes first, matching the
                // a8r8g8b8 layout.
                const uint32_t argb = decode_color(format, source + size_t{x} * bytes);
                target[x * 4 + 0] = static_cast<uint8_t>(argb);
                target[x * 4 + 1] = static_cast<uint8_t>(argb >> 8);
                target[x * 4 + 2] = static_cast<uint8_t>(argb >> 16);
                target[x * 4 + 3] = static_cast<uint8_t>(argb >> 24);
            }
        }
    }
}

namespace {

// libpng calls this on error. It stores the message in the string given as the error pointer, then
// jumps back to the setjmp in write_png_rows and does not return.
void on_png_error(png_structp png, png_const_charp message)
{
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message ? message : "libpng error";
    png_longjmp(png, 1);
}

// Warnings are ignored.
void on_png_warning(png_structp, png_const_charp) {}

// libpng reports errors by a long jump: nothing with a destructor may live in this
// frame. `rows` points at each row of the frame.
bool write_png_rows(FILE* file, uint32_t width, uint32_t height, png_bytepp rows, std::string* error)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, on_png_error, on_png_warning);
    if (!png) {
        *error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *error = "out of memory";
        return false;
    }
    // Nonzero only when on_png_error has jumped back here. *error already holds the message, so
    // the structs are just freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // Snapshots may be written every frame: speed over size.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The rows hold B,G,R,A.
    png_set_bgr(png);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Writes the current frame as frame-NNNNN.png when snapshots are on and its number is a multiple
// of every. For example, frame 42 becomes frame-00042.png, and numbers past 99999 take more
// digits.
void take_snapshot(HeadlessState& state)
{
    const SnapshotSettings& settings = *state.settings;
    if (settings.directory.empty() || state.frame.number % settings.every != 0)
        return;
    const std::filesystem::path directory = settings.directory;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05llu.png", static_cast<unsigned long long>(state.frame.number));
    std::string error;
    if (!state.directory_ready) {
        std::error_code code;
        std::filesystem::create_directories(directory, code);
        if (code)
            error = code.message();
        else if (!std::filesystem::is_directory(directory, code))
            error = "not a folder";
        state.directory_ready = error.empty();
    }
    if (error.empty())
        error = write_snapshot(directory / name, state.frame);
    if (error.empty())
        return;
    // The folder may have gone away: make it again next time.
    state.directory_ready = false;
    if (!state.failure_logged) {
        state.failure_logged = true;
        std::fprintf(stderr, "quillo: cannot write the snapshot %s in \"%s\" (%s); later failures are not reported\n",
                     name, settings.directory.c_str(), error.c_str());
    }
}

} // namespace

// The last frame read back by the headless present. It is empty before the first one and after
// reset_presentation.
const PresentedFrame& last_presented_frame()
{
    return headless_state().frame;
}

Result present_headless(Device&, const Surface& back_buffer)
{
    HeadlessState& state = headless_state();
    if (!state.settings)
        state.settings = read_settings();
    read_back_buffer(back_buffer, state.frame);
    // A window shows the back buffer opaque whatever its alpha holds; so do snapshots.
    for (size_t i = 3; i < state.frame.pixels.size(); i += 4)
        state.frame.pixels[i] = 0xFF;
    // The counter is incremented before the snapshot check, so the first frame is number 1 and is
    // the first one eligible for `every`.
    state.frame.number = ++state.frames;
    take_snapshot(state);
    // The frame is over: a clock in frame time moves on by one frame.
    platform::advance_fixed_step();
    return ok;
}

namespace {

PresentHandler& window_present()
{
    // Empty until set_window_present is called. present_default then returns ok without showing
    // anything.
    static PresentHandler handler;
    return handler;
}

} // namespace

void set_window_present(PresentHandler handler)
{
    window_present() = std::move(handler);
}

Result present_default(Device& device, const Surface& back_buffer)
{
    // In headless mode a registered window handler is never called.
    if (platform::is_headless())
        return present_headless(device, back_buffer);
    const PresentHandler& handler = window_present();
    return handler ? handler(device, back_buffer) : ok;
}

void reset_presentation()
{
    // Clears the frame, the counter, the settings and the folder and log flags. The next headless
    // present rereads the environment and numbers frames from 1 again.
    headless_state() = HeadlessState{};
}

// Returns an empty string on success, otherwise the reason. Any failure, including a failing
// fclose after a good encode, removes the file.
std::string write_snapshot(const std::filesystem::path& path, const PresentedFrame& frame)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return std::strerror(errno);
    std::vector<png_bytep> rows(frame.height);
    for (uint32_t y = 0; y < frame.height; ++y)
        rows[y] = const_cast<png_bytep>(frame.pixels.data() + size_t{y} * frame.width * 4);
    std::string error;
    bool written = write_png_rows(file, frame.width, frame.height, rows.data(), &error);
    // A close error replaces the message only when encoding succeeded, so a libpng message is
    // kept.
    if (std::fclose(file) != 0 && written) {
        error = std::strerror(errno);
        written = false;
    }
    // No half-written file is left behind.
    if (!written) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    return written ? std::string{} : error;
}


// Reads a PNG through libpng's simplified API into the same B,G,R,A packed layout as presented
// frames. False when the file cannot be opened or decoded. Once the header has been read, frame
// already carries the image's size.
bool read_snapshot(const std::filesystem::path& path, PresentedFrame& frame)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Set before PNG_IMAGE_SIZE, which depends on the format. Here that is width·height·4, and the
    // row stride of 0 below means packed rows.
    image.format = PNG_FORMAT_BGRA;
    frame.width = image.width;
    frame.height = image.height;
    frame.pixels.assign(PNG_IMAGE_SIZE(image), 0);
    return png_image_finish_read(&image, nullptr, frame.pixels.data(), 0, nullptr) != 0;
}

} // namespace platform::gfx
