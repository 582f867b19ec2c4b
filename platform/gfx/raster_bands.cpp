// The rasterizer's flush on several threads: the rows to draw are cut into bands where the
// recorded work is dense thinner and where it is sparse thicker, so that each holds about
// the same work, and the bands are handed out heaviest first, so that the last ones taken
// are short and no thread is left finishing a long one while the others wait. Primitives
// that cross bands are set up once, before the bands that draw them, rather than again in
// each; what a band still spends on each primitive it crosses bounds how many bands a
// frame of many small primitives is cut into.

#include "platform/gfx/raster_frame.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace platform::gfx::raster::detail {

namespace {

// Bands per thread: enough that threads finishing early find more to take, but not so many
// that crossing the primitives costs more than about a tenth of the work. Each band that a
// primitive crosses costs it about as much as 200 pixels of a point-sampled blend (finding
// its rows, reading its set-up from the thread that made it): thousands of small sprites in
// thin bands spent more on the crossings than the thin bands saved at the end of the run.
constexpr int64_t kBandsPerThread = 12;
constexpr int64_t kFewestBandsPerThread = 3;
constexpr double kCrossingCost = 200.0;
constexpr double kCrossingShare = 0.1;
// Rows per band at least: thinner ones would shade only a few rows of each primitive.
constexpr int64_t kMinBandRows = 4;
// Primitives per task of setting up.
constexpr size_t kPrepareOps = 64;

struct Band {
    double work;
    int64_t y0;
    int64_t y1;
    uint32_t number; // down the rows
};

// What shading a pixel of a draw costs, in pixels of a point-sampled blend: a filtered
// texture reads and weighs four texels (eight between two levels) for each, which the
// level bench finds six to seven times as long.
double pixel_cost(const PixelState& pixel)
{
    double cost = 1.0;
    for (uint32_t i = 0; i < pixel.stage_count; ++i) {
        const Stage& stage = pixel.stages[i];
        if (!stage.varying)
            continue;
        if (std::max(stage.min_filter, stage.mag_filter) >= texture_filter::linear)
            cost += stage.mip_filter >= texture_filter::linear ? 7.0 : 6.0;
        else
            cost += 0.5;
    }
    return cost;
}

// The recorded work of each row of [top, bottom) into frame.row_work, in pixels of a
// point-sampled blend: an item's estimate spread evenly over its rows, a primitive's over
// its own. Returns the rows of all the primitives, summed.
double weigh_rows(Frame& frame, int64_t top, int64_t bottom)
{
    double primitive_rows = 0.0;
    std::vector<double>& work = frame.row_work;
    work.assign(static_cast<size_t>(bottom - top) + 1, 0.0);
    // Changes at the rows where items and primitives start and end, summed below.
    auto add = [&](int64_t y0, int64_t y1, double per_row) {
        y0 = std::max(y0, top);
        y1 = std::min(y1, bottom);
        if (y0 >= y1)
            return;
        work[static_cast<size_t>(y0 - top)] += per_row;
        work[static_cast<size_t>(y1 - top)] -= per_row;
    };
    for (size_t i = 0; i < frame.count; ++i) {
        const Item& item = *frame.items[i];
        if (item.y0 >= bottom || item.y1 <= top)
            continue;
        if (item.kind == Item::clear) {
            add(item.y0, item.y1, item.pixels / static_cast<double>(item.y1 - item.y0));
            continue;
        }
        // A primitive as wide as it is high, within the scissor.
        const auto width = static_cast<double>(item.setup.scissor_x1 - item.setup.scissor_x0);
        const double cost = pixel_cost(item.setup.pixel);
        for (const Op& op : item.ops) {
            const int64_t y0 = std::max(op.y0, item.y0);
            const int64_t y1 = std::min(op.y1, item.y1);
            if (y0 < y1) {
                add(y0, y1, cost * std::min(static_cast<double>(y1 - y0), width));
                // Only the rows drawn here: an op of an item that meets them may lie outside.
                primitive_rows += static_cast<double>(std::max<int64_t>(0, std::min(y1, bottom) - std::max(y0, top)));
            }
        }
    }
    double sum = 0.0;
    for (double& row : work) {
        sum += row;
        row = sum;
    }
    return primitive_rows;
}

// How many bands `work` over `rows` rows takes on `threads` threads, its primitives covering
// `primitive_rows` rows in all: n bands cross each row's primitives about n times.
int64_t band_count(double work, double rows, double primitive_rows, int64_t threads)
{
    const int64_t most = threads * kBandsPerThread;
    const double crossed_per_band = primitive_rows / std::max(rows, 1.0);
    if (crossed_per_band <= 0.0)
        return most;
    const double affordable = kCrossingShare * work / (kCrossingCost * crossed_per_band);
    return std::clamp(static_cast<int64_t>(std::min(affordable, static_cast<double>(most))),
                      threads * kFewestBandsPerThread, most);
}

// frame.bands cut by their work, in order, into `cut`.
void cut_by_work(Frame& frame, int64_t threads, int64_t max_rows, double primitive_rows, std::vector<Band>& cut)
{
    const int64_t top = frame.bands.front().first;
    const std::vector<double>& work = frame.row_work;
    double total = 0.0;
    int64_t rows = 0;
    for (const auto& [y0, y1] : frame.bands) {
        for (int64_t y = y0; y < y1; ++y)
            total += work[static_cast<size_t>(y - top)];
        rows += y1 - y0;
    }
    const int64_t bands = band_count(total, static_cast<double>(rows), primitive_rows, threads);
    const double share = total / static_cast<double>(std::max<int64_t>(1, bands));
    cut.clear();
    for (const auto& [y0, y1] : frame.bands) {
        int64_t start = y0;
        double sum = 0.0;
        for (int64_t y = y0; y < y1; ++y) {
            sum += work[static_cast<size_t>(y - top)];
            const int64_t rows = y + 1 - start;
            const bool full = sum >= share && rows >= kMinBandRows && y1 - (y + 1) >= kMinBandRows;
            if (y + 1 == y1 || rows >= max_rows || full) {
                cut.push_back({sum, start, y + 1, static_cast<uint32_t>(cut.size())});
                start = y + 1;
                sum = 0.0;
            }
        }
    }
}

// One flush drawn in bands: first the tasks that set primitives up and list the ops of each
// band, then the bands.
struct BandsRun {
    Frame& frame;
    int64_t top = 0;
    int64_t bottom = 0;
    uint32_t bands = 0;
    // Tasks of setting up: ops [first, first + count) of item `item`.
    struct Chunk {
        size_t item;
        size_t first;
        size_t count;
    };
    std::vector<Chunk>& chunks;
    std::atomic<uint32_t> prepared{0};

    // The bands (numbered down the rows) whose rows meet [y0, y1): [first, last).
    void bands_met(int64_t y0, int64_t y1, uint32_t& first, uint32_t& last) const
    {
        y0 = std::clamp(y0, top, bottom);
        y1 = std::clamp(y1, top, bottom);
        first = last = 0;
        if (y0 >= y1)
            return;
        first = frame.bands_ending[static_cast<size_t>(y0 - top)];
        last = frame.bands_before[static_cast<size_t>(y1 - top)];
    }
};

// Sets up the ops of a chunk that cross bands, once for all of them, and lists the ops that
// meet each band.
void prepare_chunk(const BandsRun& run, uint32_t index)
{
    const BandsRun::Chunk& chunk = run.chunks[index];
    Item& item = *run.frame.items[chunk.item];
    PreparedPart& part = run.frame.prepared[index];
    uint32_t first[kPrepareOps];
    uint32_t last[kPrepareOps];
    uint8_t wanted[kPrepareOps];
    std::vector<uint32_t>& start = part.band_start;
    start.assign(run.bands + 1, 0);
    for (size_t k = 0; k < chunk.count; ++k) {
        const Op& op = item.ops[chunk.first + k];
        run.bands_met(std::max(op.y0, item.y0), std::min(op.y1, item.y1), first[k], last[k]);
        wanted[k] = last[k] >= first[k] + 2 ? 1 : 0;
        for (uint32_t b = first[k]; b < last[k]; ++b)
            ++start[b + 1];
    }
    for (uint32_t b = 0; b < run.bands; ++b)
        start[b + 1] += start[b];
    part.band_ops.resize(start[run.bands]);
    thread_local std::vector<uint32_t> next;
    next.assign(start.begin(), start.end() - 1);
    for (size_t k = 0; k < chunk.count; ++k) {
        for (uint32_t b = first[k]; b < last[k]; ++b)
            part.band_ops[next[b]++] = static_cast<uint32_t>(chunk.first + k);
    }
    part.list.clear();
    prepare_ops(Processed{item.setup, item.processed, item.first}, item.ops.data() + chunk.first, chunk.count, wanted,
                part.list, item.prepared.data() + chunk.first);
}

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void run_task(void* context, uint32_t index)
{
    BandsRun& run = *static_cast<BandsRun*>(context);
    const auto chunks = static_cast<uint32_t>(run.chunks.size());
    if (index < chunks) {
        prepare_chunk(run, index);
        run.prepared.fetch_add(1, std::memory_order_release);
        return;
    }
    // Every task of setting up was taken before this one: wait for those still under way.
    for (int spin = 0; run.prepared.load(std::memory_order_acquire) < chunks; ++spin) {
        if (spin < 1024)
            relax();
        else
            std::this_thread::yield();
    }
    run_band(&run.frame, index - chunks);
}

} // namespace

void draw_bands(Frame& frame, int64_t threads, int64_t max_rows, uint32_t helpers)
{
    if (frame.bands.empty())
        return;
    const int64_t top = frame.bands.front().first;
    const int64_t bottom = frame.bands.back().second;
    const double primitive_rows = weigh_rows(frame, top, bottom);
    thread_local std::vector<Band> cut;
    cut_by_work(frame, threads, max_rows, primitive_rows, cut);

    // For each row, the bands that end at or before it and those that start before it.
    const auto rows = static_cast<size_t>(bottom - top) + 1;
    frame.bands_ending.assign(rows, 0);
    frame.bands_before.assign(rows, 0);
    for (const Band& band : cut) {
        ++frame.bands_ending[static_cast<size_t>(band.y1 - top)];
        if (band.y0 + 1 - top < static_cast<int64_t>(rows))
            ++frame.bands_before[static_cast<size_t>(band.y0 + 1 - top)];
    }
    for (size_t y = 1; y < rows; ++y) {
        frame.bands_ending[y] += frame.bands_ending[y - 1];
        frame.bands_before[y] += frame.bands_before[y - 1];
    }

    thread_local std::vector<BandsRun::Chunk> chunks;
    chunks.clear();
    BandsRun run{frame, top, bottom, static_cast<uint32_t>(cut.size()), chunks};
    for (size_t i = 0; i < frame.count; ++i) {
        Item& item = *frame.items[i];
        item.prepared.clear();
        item.parts = 0;
        uint32_t first, last;
        run.bands_met(item.y0, item.y1, first, last);
        if (item.kind != Item::draw || last < first + 2)
            continue;
        item.prepared.resize(item.ops.size());
        item.first_part = static_cast<uint32_t>(chunks.size());
        for (size_t op = 0; op < item.ops.size(); op += kPrepareOps)
            chunks.push_back({i, op, std::min(kPrepareOps, item.ops.size() - op)});
        item.parts = static_cast<uint32_t>(chunks.size()) - item.first_part;
    }
    if (frame.prepared.size() < chunks.size())
        frame.prepared.resize(chunks.size());

    std::stable_sort(cut.begin(), cut.end(), [](const Band& a, const Band& b) { return a.work > b.work; });
    frame.bands.clear();
    frame.band_numbers.clear();
    for (const Band& band : cut) {
        frame.bands.emplace_back(band.y0, band.y1);
        frame.band_numbers.push_back(band.number);
    }
    RenderPool::instance().run(static_cast<uint32_t>(chunks.size() + frame.bands.size()), run_task, &run, helpers);
    for (size_t i = 0; i < frame.count; ++i) {
        frame.items[i]->prepared.clear();
        frame.items[i]->parts = 0;
    }
}

} // namespace platform::gfx::raster::detail
