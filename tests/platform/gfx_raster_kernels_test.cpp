#include "platform/gfx/raster_kernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace texture_address = platform::gfx::texture_address;
using platform::gfx::raster::detail::BlendKind;
using platform::gfx::raster::detail::Kernels;
using platform::gfx::raster::detail::Level;
using platform::gfx::raster::detail::linear_run;
using platform::gfx::raster::detail::LinearRun;
using platform::gfx::raster::detail::Paint;
using platform::gfx::raster::detail::Quads;
using platform::gfx::raster::detail::reference_kernels;
using platform::gfx::raster::detail::runnable_kernels;
using platform::gfx::raster::detail::spread_weight;
using platform::gfx::raster::detail::Stage;
using platform::gfx::raster::detail::TexelRun;

constexpr int kGuard = 8;      // pixels around the run that no kernel may touch
constexpr uint32_t kMark = 0xA5C3E1F7u;

// Colours with the corners of the byte range, which the rounding and saturation are
// most likely to get wrong, among random ones.
std::vector<uint32_t> colours(std::mt19937& random, size_t count)
{
    static constexpr uint32_t kCorners[] = {0x00000000u, 0xFFFFFFFFu, 0xFF000000u, 0x00FFFFFFu,
                                            0x80808080u, 0x7F7F7F7Fu, 0x01FF00FEu, 0xFE00FF01u};
    std::vector<uint32_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = (random() % 3 == 0) ? kCorners[random() % std::size(kCorners)] : static_cast<uint32_t>(random());
    return out;
}

// The run lengths every kernel is tried over: short runs and their tails, and a whole chunk.
std::vector<int> run_lengths()
{
    std::vector<int> lengths;
    for (int n = 0; n <= 9; ++n)
        lengths.push_back(n);
    lengths.push_back(128);
    return lengths;
}

// Runs `call` on one buffer through the kernel and on a copy through its reference: both
// must end alike, and the guard pixels around the run as they were.
struct Case {
    std::string name;
    // Fills the inputs from `random`, then calls the kernel of `set` over pixels [offset,
    // offset + n) of `buffer`; `random` is seeded alike for the kernel and the reference.
    std::function<void(const Kernels& set, std::mt19937& random, std::vector<uint32_t>& buffer, int offset, int n)>
        run;
};

// The blends write over the destination row they read, or into another row; `pad` ORs
// the unused byte.
template <auto Member>
Case blend_case(const char* name, bool elsewhere)
{
    return {std::string(name) + (elsewhere ? " into another row" : ""),
            [=](const Kernels& set, std::mt19937& random, std::vector<uint32_t>& buffer, int offset, int n) {
                const std::vector<uint32_t> source = colours(random, static_cast<size_t>(n) + 1);
                const std::vector<uint32_t> under = colours(random, static_cast<size_t>(n) + 1);
                const uint32_t pad = random() % 2 ? 0xFF000000u : 0u;
                auto* row = reinterpret_cast<uint8_t*>(buffer.data() + offset);
                (set.*Member)(row, source.data() + 1, elsewhere ? reinterpret_cast<const uint8_t*>(under.data() + 1) : row,
                              n, pad);
            }};
}

// A level for the painted runs to sample, with the stage that addresses it.
struct SampledLevel {
    std::vector<uint32_t> words;
    Level level;
    Stage stage;
};

// Where a painted run's texels come from; bilinear samples within the level, across its
// edges, or far from it (beyond what 32 bits of a 16.16 coordinate hold).
enum class Source { given, point, linear_within, linear_across, linear_far };

// Sides among `sides`, rows padded or not and going up in memory or down (not when
// `packed`, as point samples ask for), address modes of every kind and a border colour.
template <size_t N>
SampledLevel random_level(std::mt19937& random, const int (&sides)[N], bool packed)
{
    static constexpr uint32_t kModes[] = {texture_address::wrap, texture_address::mirror, texture_address::clamp,
                                          texture_address::border, texture_address::mirror_once};
    SampledLevel t;
    const int width = sides[random() % N], height = sides[random() % N];
    const int pitch_words = packed || random() % 2 ? width : width + 3;
    const bool upwards = !packed && random() % 3 == 0;
    t.words = colours(random, static_cast<size_t>(pitch_words) * height);
    t.level.pixels = reinterpret_cast<const uint8_t*>(t.words.data() + (upwards ? (height - 1) * pitch_words : 0));
    t.level.pitch = (upwards ? -pitch_words : pitch_words) * 4;
    t.level.width = width;
    t.level.height = height;
    t.stage.address_u = kModes[random() % std::size(kModes)];
    t.stage.address_v = kModes[random() % std::size(kModes)];
    t.stage.border = colours(random, 1)[0];
    return t;
}

// Runs of texels painted over the row, at every blend and with none, one or two colours.
Case paint_case(Source source, BlendKind blend, int color_count)
{
    static const char* const kSources[] = {"given", "point", "bilinear within the level",
                                           "bilinear across its edges", "bilinear far from it"};
    static const char* const kBlends[] = {"copy", "alpha", "add", "add alpha", "generic"};
    const std::string name = std::string("paint ") + kSources[static_cast<int>(source)] + ", "
                             + kBlends[static_cast<int>(blend)] + ", " + std::to_string(color_count) + " colours";
    return {name, [=](const Kernels& set, std::mt19937& random, std::vector<uint32_t>& buffer, int offset, int n) {
                Paint paint;
                paint.blend = blend;
                paint.color_count = color_count;
                for (int i = 0; i < color_count; ++i)
                    paint.colors[i] = colours(random, 1)[0];
                paint.pad = random() % 2 ? 0xFF000000u : 0u;
                TexelRun run;
                run.pad = random() % 2 ? 0xFF000000u : 0u;
                const std::vector<uint32_t> given = colours(random, static_cast<size_t>(n) + 1);
                static constexpr int kPowers[] = {1, 2, 8, 16, 64};
                static constexpr int kLarge[] = {16, 24, 64};
                static constexpr int kAny[] = {1, 2, 3, 5, 8, 16};
                const SampledLevel texture = source == Source::point           ? random_level(random, kPowers, true)
                                             : source == Source::linear_within ? random_level(random, kLarge, false)
                                                                               : random_level(random, kAny, false);
                const Level& level = texture.level;
                LinearRun linear;
                // 16.16 coordinates: whole texels from `from` up to `to`, and a fraction.
                auto coordinate = [&](int64_t from, int64_t to) {
                    return (from + static_cast<int64_t>(random() % static_cast<uint32_t>(to - from))) * 65536
                           + static_cast<int64_t>(random() % 65536);
                };
                // Steps of up to `reach` texels a pixel either way; a third of them one texel
                // across (u) and none down (v), as unscaled sprites have.
                auto step = [&](int64_t reach, int64_t usual) {
                    return random() % 3 == 0 ? usual
                                             : static_cast<int64_t>(random() % (2 * reach + 1)) - reach;
                };
                switch (source) {
                case Source::given: run.texels = given.data() + 1; break;
                case Source::point:
                    run.kind = TexelRun::Kind::point;
                    run.texels = texture.words.data();
                    run.u = static_cast<uint32_t>(random());
                    run.v = static_cast<uint32_t>(random());
                    run.du = static_cast<uint32_t>(random()) >> (random() % 16);
                    run.dv = static_cast<uint32_t>(random()) >> (random() % 16);
                    run.shift = static_cast<uint32_t>(std::countr_zero(static_cast<uint32_t>(level.width)));
                    run.x_mask = static_cast<uint32_t>(level.width - 1);
                    run.y_mask = static_cast<uint32_t>(level.height - 1);
                    break;
                default: {
                    const int64_t w = level.width, h = level.height;
                    int64_t u, v, du, dv;
                    if (source == Source::linear_within) {
                        u = coordinate(0, w - 1);
                        v = coordinate(0, h - 1);
                        du = step(32768, 65536);
                        dv = step(32768, 0);
                    } else {
                        const int64_t far = source == Source::linear_far ? 40000 : 0;
                        u = coordinate(far - 2 * w, far + 3 * w);
                        v = coordinate(far - 2 * h, far + 3 * h);
                        du = step(2 * 65536, 65536);
                        dv = step(2 * 65536, 0);
                    }
                    run.kind = TexelRun::Kind::linear;
                    linear = linear_run(texture.stage, level, u, v, du, dv, n, run.pad);
                    run.linear = &linear;
                    break;
                }
                }
                set.paint(run, paint, reinterpret_cast<uint8_t*>(buffer.data() + offset), n);
            }};
}

std::vector<Case> cases()
{
    std::vector<Case> all = {
        blend_case<&Kernels::blend_src_alpha>("blend by source alpha", false),
        blend_case<&Kernels::blend_add>("add", false),
        blend_case<&Kernels::blend_add_src_alpha>("add by source alpha", false),
        blend_case<&Kernels::blend_src_alpha>("blend by source alpha", true),
        blend_case<&Kernels::blend_add>("add", true),
        blend_case<&Kernels::blend_add_src_alpha>("add by source alpha", true),
        {"blend of two levels",
         [](const Kernels& set, std::mt19937& random, std::vector<uint32_t>& buffer, int offset, int n) {
             const std::vector<uint32_t> spare = colours(random, static_cast<size_t>(n) + 1);
             const uint32_t weight = random() % 257;
             set.blend_levels(weight, buffer.data() + offset, spare.data() + 1, n);
         }},
        {"bilinear span",
         [](const Kernels& set, std::mt19937& random, std::vector<uint32_t>& buffer, int offset, int n) {
             Quads q;
             // What lies beyond the run is left over from earlier runs.
             for (auto* corner : {q.c00, q.c10, q.c01, q.c11}) {
                 const std::vector<uint32_t> c = colours(random, std::size(q.c00));
                 std::memcpy(corner, c.data(), sizeof q.c00);
             }
             for (size_t k = 0; k < std::size(q.fx); ++k) {
                 q.fx[k] = spread_weight(random() % 256);
                 q.fy[k] = spread_weight(random() % 256);
             }
             set.bilerp_span(q, n);
             // The filtered colours of the run and of the entries up to the next four.
             std::memcpy(buffer.data() + offset, q.result, static_cast<size_t>((n + 3) & ~3) * 4);
         }},
    };
    for (const auto source : {Source::given, Source::point, Source::linear_within, Source::linear_across,
                              Source::linear_far})
        for (const auto blend : {BlendKind::copy, BlendKind::alpha, BlendKind::add, BlendKind::add_alpha})
            for (int colors = 0; colors <= 2; ++colors)
                all.push_back(paint_case(source, blend, colors));
    return all;
}

// Every vector kernel, in every clone this processor runs, gives the bits of its plain
// per-channel version over runs of every tail length and a whole chunk, at unaligned
// starts, and touches nothing beyond its run.
TEST(GfxRasterKernels, EveryCloneEqualsThePlainVersionChannelByChannel)
{
    ASSERT_FALSE(runnable_kernels().empty());
    const Kernels& plain = reference_kernels();
    for (const Kernels* set : runnable_kernels()) {
        for (const Case& c : cases()) {
            for (const int n : run_lengths()) {
                for (const int offset : {kGuard + 1, kGuard + 3}) {
                    SCOPED_TRACE(std::string(set->name) + ", " + c.name + ", " + std::to_string(n) + " pixels at "
                                 + std::to_string(offset));
                    std::mt19937 seed_random(static_cast<uint32_t>(n * 131 + offset));
                    const std::vector<uint32_t> start = colours(seed_random, static_cast<size_t>(n + 2 * kGuard + 8));
                    std::vector<uint32_t> expected = start;
                    std::vector<uint32_t> got = start;
                    for (int k = 0; k < offset; ++k)
                        expected[static_cast<size_t>(k)] = got[static_cast<size_t>(k)] = kMark;
                    const int past = offset + ((n + 3) & ~3);
                    for (size_t k = static_cast<size_t>(past); k < got.size(); ++k)
                        expected[k] = got[k] = kMark;
                    std::mt19937 random_a(static_cast<uint32_t>(n * 7 + offset));
                    std::mt19937 random_b(static_cast<uint32_t>(n * 7 + offset));
                    c.run(plain, random_a, expected, offset, n);
                    c.run(*set, random_b, got, offset, n);
                    for (size_t k = 0; k < got.size(); ++k)
                        ASSERT_EQ(got[k], expected[k]) << "pixel " << k;
                }
            }
        }
    }
}

} // namespace
