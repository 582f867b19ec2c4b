/*
 * Tests PictureLoader, which searches nine file names derived from a base name. The first colour
 * variant found becomes the picture, and a matching "_a" variant supplies its alpha. When no
 * frames result, it names the failed file and gives a reason. A fake file system serves bytes from
 * a shared Disk and records every name it is asked for. One named file can be held inside read
 * until the test releases it, which lets a test see that the loads run on a background loader.
 * Each test polls decode until it returns true, then reads pixels through reset and unpack.
 */
#include "vadu/pictureformat/picture_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "decoder_test_support.h"
#include "picture_samples.h"

namespace {

using namespace std::chrono_literals;
using namespace vadu::pictureformat;
using samples::Bytes;
using samples::Picture;

// What the fake file system serves, and the order it was asked in.
struct Disk {
    // Guards opened, held and released, which the loader thread touches while the test reads them.
    std::mutex mutex;
    std::map<std::string, Bytes> files;
    // Every name asked for, in order, including names that are not on the disk.
    std::vector<std::string> opened;
    // A read of `held` waits until the test lets it go.
    std::string held;
    std::condition_variable changed;
    bool released = false;
};

// The file system and streams reach the test's Disk through this pointer. The fixture sets it
// before the engine starts and clears it only after the engine is gone, so the loader thread never
// finds it null.
Disk* disk = nullptr;

class HeldStream : public vadu::filesystem::MemoryStream {
public:
    using MemoryStream::MemoryStream;
    // Blocks on every read, not just the first, until released becomes true.
    uint32_t read(void* buffer, uint32_t count) override
    {
        {
            std::unique_lock<std::mutex> lock(disk->mutex);
            // No limit: the test lets it go, at its end if not before.
            disk->changed.wait(lock, [] { return disk->released; });
        }
        return MemoryStream::read(buffer, count);
    }
};

class FakeFileSystem : public vadu::filesystem::FileSystem {
public:
    // Logs each name before the lookup, so misses are recorded too. A missing name returns
    // nullptr, which the loader treats as an absent variant.
    std::unique_ptr<vadu::Stream> open(const vadu::filesystem::String& path) override
    {
        // Built from the text and its size, so it does not depend on a terminating zero.
        const std::string name(path.get_text().data(), path.size());
        std::lock_guard<std::mutex> lock(disk->mutex);
        disk->opened.push_back(name);
        auto found = disk->files.find(name);
        if (found == disk->files.end())
            return nullptr;
        if (name == disk->held)
            return std::make_unique<HeldStream>(found->second);
        return std::make_unique<vadu::filesystem::MemoryStream>(found->second);
    }
};

// The background loader over the fake disk, with the log it needs.
struct Engine : vadu::resource::ActiveMultithreaded::Creator {
    // Only a virtual base can be initialised by a class that does not derive from it directly. So
    // the file system over the fake comes from this most-derived class and is built before the
    // loader.
    Engine() : vadu::filesystem::Creator([] { return std::make_unique<FakeFileSystem>(); }) {}
};

class PictureLoaderTest : public ::testing::Test {
protected:
    // The disk must be in place before the engine starts its thread, because loads can begin as
    // soon as a loader is constructed.
    PictureLoaderTest()
    {
        disk = &disk_;
        engine_ = std::make_unique<Engine>();
    }
    ~PictureLoaderTest() override
    {
        // Releases any held read first, so destroying the engine, which waits for the running
        // load, cannot hang on it.
        release();
        engine_.reset();
        disk = nullptr;
    }

    void put(const std::string& name, const Bytes& bytes) { disk_.files[name] = bytes; }

    void release()
    {
        std::lock_guard<std::mutex> lock(disk_.mutex);
        disk_.released = true;
        disk_.changed.notify_all();
    }

    // The loader is built from the base name alone; the variant names in the tests below are
    // derived from it.
    std::unique_ptr<PictureLoader> load(const char* base = "pics/ball")
    {
        return std::make_unique<PictureLoader>(vadu::filesystem::String(base, true));
    }

    // Polls every 2 ms; false means a minute passed without decode finishing, which only a hang
    // would cause.
    static bool decoded(PictureLoader& loader)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!loader.decode()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    // Every row of a frame in a format.
    static Bytes rows(PictureLoader& loader, Format format, int32_t frame = 0)
    {
        // reset picks the format and frame and starts again at the top row, and each unpack writes
        // the next row. A 5-pixel-wide frame in BGRA gives rows of 5 × 4 = 20 bytes.
        loader.reset(format, frame);
        const size_t row = static_cast<size_t>(loader.get_width(frame)) * get_pixel_size(format);
        Bytes out(row * static_cast<size_t>(loader.get_height(frame)));
        for (int32_t y = 0; y < loader.get_height(frame); ++y)
            loader.unpack(out.data() + row * static_cast<size_t>(y));
        return out;
    }

    Disk disk_;
    std::unique_ptr<Engine> engine_;
};

// With an empty disk all nine names are tried, in this order, and only BMP, PPM and GIF have an
// "_a" alpha name.
TEST_F(PictureLoaderTest, ReadsTheNineVariantsInOrder)
{
    auto loader = load();
    ASSERT_TRUE(decoded(*loader));
    std::lock_guard<std::mutex> lock(disk_.mutex);
    EXPECT_EQ(disk_.opened, (std::vector<std::string>{"pics/ball.bmp", "pics/ball_a.bmp", "pics/ball.ppm",
                                                      "pics/ball_a.ppm", "pics/ball.jpg", "pics/ball.gif",
                                                      "pics/ball_a.gif", "pics/ball.png", "pics/ball.pvr"}));
}

TEST_F(PictureLoaderTest, ColourPictureIsTheFirstVariantFound)
{
    // Each variant holds a picture of its own width.
    const std::map<std::string, std::pair<Bytes, int>> variants = {
        {".bmp", {samples::bmp(samples::pattern(1, 2, 0), 24), 1}},
        {".ppm", {samples::ppm(samples::pattern(2, 2, 0)), 2}},
        {".jpg", {samples::jpeg(samples::pattern(3, 2, 0), 90), 3}},
        {".gif", {samples::gif(samples::few_colours(5, 2, 3, 0)), 5}},
        {".png", {samples::png(samples::pattern(6, 2, 0), samples::PngKind::rgb8), 6}},
        {".pvr", {samples::pvr(8, 4, 25, std::vector<samples::PvrBlock>(4), 2, 2), 8}},
        {"_a.bmp", {samples::bmp(samples::pattern(7, 2, 0), 24), 7}},
    };
    struct Case {
        std::set<std::string> present;
        int width;  // 0: no picture
    };
    // Each case lists the files present, and the expected width shows which one won. {.png, .bmp}
    // gives 1 because BMP ranks first. "_a.bmp" alone gives no picture, because an alpha variant
    // is never used as the colour picture.
    const Case cases[] = {
        {{".bmp", ".ppm", ".jpg", ".gif", ".png", ".pvr"}, 1},
        {{".png", ".bmp"}, 1},
        {{".ppm", ".jpg", ".gif", ".png", ".pvr"}, 2},
        {{".pvr", ".gif", ".jpg"}, 3},
        {{".gif", ".png"}, 5},
        {{".pvr", ".png"}, 6},
        {{".pvr"}, 8},
        {{"_a.bmp"}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        std::string names;
        for (const std::string& suffix : c.present)
            names += suffix + " ";
        SCOPED_TRACE(names);
        // Each case starts from an empty disk, so files from earlier cases cannot win.
        disk_.files.clear();
        for (const std::string& suffix : c.present)
            put("pics/ball" + suffix, variants.at(suffix).first);
        auto loader = load();
        ASSERT_TRUE(decoded(*loader));
        EXPECT_EQ(loader->get_width(), c.width);
        // Every sample is 2 high except the PVR, which is 8 × 4.
        EXPECT_EQ(loader->get_height(), c.width ? (c.width == 8 ? 4 : 2) : 0);
        EXPECT_EQ(loader->get_frame_count(), c.width ? 1 : 0);
        EXPECT_EQ(loader->has_frames(), c.width != 0);
    }
}

TEST_F(PictureLoaderTest, NothingFoundGivesAnEmptyPicture)
{
    auto loader = load();
    // Sizes read as zero before decoding, and reset before decoding must be harmless.
    EXPECT_EQ(loader->get_width(), 0) << "before decoding";
    loader->reset(format_bgra, 0);
    ASSERT_TRUE(decoded(*loader));
    // Once finished, decode keeps returning true.
    EXPECT_TRUE(loader->decode());
    EXPECT_EQ(loader->get_width(), 0);
    EXPECT_EQ(loader->get_height(), 0);
    EXPECT_EQ(loader->get_frame_count(), 0);
    EXPECT_FALSE(loader->has_frames());
    // Without alpha the best format is BGR.
    EXPECT_EQ(loader->get_best_format(), format_bgr);
    Bytes guard(4, 0xEE);
    loader->reset(format_bgra, 0);
    // With no frames, unpack writes nothing into the buffer.
    loader->unpack(guard.data());
    EXPECT_EQ(guard, Bytes(4, 0xEE));
}

// The colour picture with its alpha taken from the first byte of the alpha picture's pixels.
Picture merged(const Picture& colour, const Picture& alpha)
{
    Picture out = colour;
    // Alpha comes from byte i of the alpha picture, its first byte per pixel, which is the same as
    // every channel in the grey samples.
    for (size_t i = 0; i < out.bgra.size(); i += 4)
        out.bgra[i + 3] = alpha.bgra[i];
    return out;
}

TEST_F(PictureLoaderTest, MergesTheAlphaPicture)
{
    // Different seeds give each picture its own pixels, so taking alpha from the wrong file shows
    // in the output.
    const Picture colour = samples::pattern(5, 3, 1);
    const Picture alpha = samples::grey(5, 3, 2);
    const Picture other_alpha = samples::grey(5, 3, 3);
    const Picture gif_alpha = samples::few_colours(5, 3, 4, 1);
    struct Case {
        const char* name;
        std::map<std::string, Bytes> files;
        Picture expected;
    };
    // Case one takes "_a.bmp" over "_a.ppm", following the search order. Case two pairs a PNG with
    // "_a.ppm" ahead of "_a.gif", so the alpha need not share the colour file's type.
    const Case cases[] = {
        {"bmp with _a.bmp",
         {{".bmp", samples::bmp(colour, 24)}, {"_a.bmp", samples::bmp(alpha, 24)}, {"_a.ppm", samples::ppm(other_alpha)}},
         merged(colour, alpha)},
        {"png with _a.ppm", {{".png", samples::png(colour, samples::PngKind::rgb8)}, {"_a.ppm", samples::ppm(alpha)},
                             {"_a.gif", samples::gif(gif_alpha)}},
         merged(colour, alpha)},
        // A colour picture's own alpha is replaced too.
        {"png with alpha and _a.gif",
         {{".png", samples::png(samples::pattern(5, 3, 1, true), samples::PngKind::rgba8)},
          {"_a.gif", samples::gif(gif_alpha)}},
         merged(colour, gif_alpha)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disk_.files.clear();
        for (const auto& [suffix, bytes] : c.files)
            put("pics/ball" + suffix, bytes);
        auto loader = load();
        ASSERT_TRUE(decoded(*loader));
        EXPECT_TRUE(loader->has_alpha_picture());
        // A merged alpha picture makes BGRA the best format.
        EXPECT_EQ(loader->get_best_format(), format_bgra);
        // Every format is checked, so each layout's handling of the merged alpha is covered.
        for (int32_t f = 0; f < format_count; ++f) {
            const Format format = static_cast<Format>(f);
            EXPECT_EQ(rows(*loader, format), samples::expected_rows(c.expected, true, format)) << "format " << f;
        }
    }
}

TEST_F(PictureLoaderTest, MergesEveryFrame)
{
    const Picture colours[] = {samples::pattern(4, 4, 1), samples::pattern(2, 2, 2)};
    const Picture alphas[] = {samples::grey(4, 4, 3), samples::grey(2, 2, 4)};
    // Two BMPs back to back in one file give a two-frame picture. The alpha file uses 32-bit BMPs
    // while the colour file uses 24-bit ones.
    Bytes colour_file = samples::bmp(colours[0], 24);
    Bytes alpha_file = samples::bmp(alphas[0], 32);
    for (const Bytes& more : {samples::bmp(colours[1], 24)})
        colour_file.insert(colour_file.end(), more.begin(), more.end());
    for (const Bytes& more : {samples::bmp(alphas[1], 32)})
        alpha_file.insert(alpha_file.end(), more.begin(), more.end());
    put("pics/ball.bmp", colour_file);
    put("pics/ball_a.bmp", alpha_file);
    auto loader = load();
    ASSERT_TRUE(decoded(*loader));
    ASSERT_EQ(loader->get_frame_count(), 2);
    // Frame 1 is read before frame 0, so reset must switch frames either way.
    EXPECT_EQ(rows(*loader, format_rgba, 1), samples::expected_rows(merged(colours[1], alphas[1]), true, format_rgba));
    EXPECT_EQ(rows(*loader, format_bgra, 0), samples::expected_rows(merged(colours[0], alphas[0]), true, format_bgra));
}

TEST_F(PictureLoaderTest, IgnoresAnAlphaPictureThatDoesNotMatch)
{
    const Picture colour = samples::pattern(4, 3, 1);
    Bytes two_frames = samples::bmp(samples::grey(4, 3, 0), 24);
    const Bytes second = samples::bmp(samples::grey(2, 1, 0), 24);
    two_frames.insert(two_frames.end(), second.begin(), second.end());
    struct Case {
        const char* name;
        Bytes alpha;
    };
    // The alpha differs from the 4 × 3 single-frame colour picture in width, height or frame
    // count, or cannot be read at all.
    const Case cases[] = {
        {"wider", samples::bmp(samples::grey(5, 3, 0), 24)},
        {"lower", samples::ppm(samples::grey(4, 2, 0))},
        {"more frames", two_frames},
        {"unreadable", {'B', 'M', 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        samples::LogCapture log;
        disk_.files.clear();
        put("pics/ball.png", samples::png(colour, samples::PngKind::rgb8));
        // The PPM sample begins with 'P'; every other sample is stored under the BMP alpha name.
        put(std::string("pics/ball") + (c.alpha[0] == 'P' ? "_a.ppm" : "_a.bmp"), c.alpha);
        auto loader = load();
        ASSERT_TRUE(decoded(*loader));
        EXPECT_FALSE(loader->has_alpha_picture());
        // A rejected alpha leaves the colour picture's own best format, BGR.
        EXPECT_EQ(loader->get_best_format(), format_bgr);
        EXPECT_EQ(rows(*loader, format_bgra), samples::expected_rows(colour, true, format_bgra));
        // Each rejection must be logged with this phrase.
        EXPECT_NE(log.text().find("alpha picture ignored"), std::string::npos) << log.text();
    }
}

// A picture without frames names the file it tried (the first variant found, readable or
// not; the name alone when there is none) and why, in its log line and to its caller; an
// empty file is named as empty, not as missing.
TEST_F(PictureLoaderTest, APictureWithoutFramesNamesTheFileItTriedAndWhy)
{
    // The BMP loses its last five bytes, and the PNG loses half of them.
    Bytes cut_bmp = samples::bmp(samples::pattern(4, 4, 0), 24);
    cut_bmp.resize(cut_bmp.size() - 5);
    Bytes cut_png = samples::png(samples::pattern(4, 4, 0), samples::PngKind::rgb8);
    cut_png.resize(cut_png.size() / 2);
    // Each case gives the files on disk, the file the loader should name and the reason it should
    // give.
    const struct {
        const char* what;
        std::vector<std::pair<const char*, Bytes>> files;
        const char* file;
        const char* problem;
    } cases[] = {
        {"a cut BMP before a sound PNG",
         {{"pics/ball.bmp", cut_bmp}, {"pics/ball.png", samples::png(samples::pattern(4, 4, 0), samples::PngKind::rgb8)}},
         "pics/ball.bmp", "the picture could not be read (BMP: pixel data truncated)"},
        {"a cut PNG", {{"pics/ball.png", cut_png}}, "pics/ball.png",
         "the picture could not be read (PNG: file ends too early)"},
        {"a PNG that is not one", {{"pics/ball.png", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'}}}, "pics/ball.png",
         "the picture could not be read (libpng error: specified file is not a PNG file.)"},
        {"an empty PNG", {{"pics/ball.png", Bytes()}}, "pics/ball.png", "the file is empty"},
        {"no file", {}, "pics/ball", "no picture file is there (.bmp, .ppm, .jpg, .gif, .png or .pvr)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        samples::LogCapture log;
        disk_.files.clear();
        for (const auto& [name, bytes] : c.files)
            put(name, bytes);
        auto loader = load();
        ASSERT_TRUE(decoded(*loader));
        EXPECT_EQ(loader->get_frame_count(), 0);
        EXPECT_EQ(std::string(loader->get_failed_file().get_text().c_str()), c.file);
        EXPECT_EQ(std::string(loader->get_problem().c_str()), c.problem);
        EXPECT_NE(log.text().find(std::string("PictureLoader: ") + c.file + ": " + c.problem + "\n"), std::string::npos)
            << log.text();
    }
    // A picture that reads has no failure.
    disk_.files.clear();
    put("pics/ball.png", samples::png(samples::pattern(4, 4, 0), samples::PngKind::rgb8));
    auto loader = load();
    ASSERT_TRUE(decoded(*loader));
    EXPECT_TRUE(loader->has_frames());
    // A successful load leaves both the failed file and the problem empty.
    EXPECT_TRUE(loader->get_failed_file().empty());
    EXPECT_TRUE(loader->get_problem().empty());
}

TEST_F(PictureLoaderTest, DecodeWaitsForEveryLoad)
{
    put("pics/ball.pvr", samples::pvr(8, 4, 25, std::vector<samples::PvrBlock>(4), 2, 2));
    put("pics/ball.gif", samples::gif(samples::few_colours(3, 3, 2, 0)));
    // The GIF ranks before the PVR and loads at once. Holding the PVR shows that decode waits for
    // every variant, not just for the first match.
    disk_.held = "pics/ball.pvr";
    auto loader = load();
    // The loads before the held one finish; the last one does not.
    for (int i = 0; i < 20; ++i) {
        // Twenty polls over about 100 ms must all report the load unfinished.
        EXPECT_FALSE(loader->decode());
        std::this_thread::sleep_for(5ms);
    }
    // The GIF has already been read, but its size only shows once decode completes.
    EXPECT_EQ(loader->get_width(), 0);
    // Once the PVR's read may proceed, the last load ends and decode can finish.
    release();
    ASSERT_TRUE(decoded(*loader));
    EXPECT_EQ(loader->get_width(), 3) << "the gif comes before the pvr";
}

} // namespace
