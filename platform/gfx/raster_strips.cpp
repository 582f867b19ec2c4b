// The rasterizer's flush: the recorded frame cut into strips of rows that the drawing
// threads share out, each strip running every recorded item over its rows in order; the
// tiles of kept targets whose work is the one that drew them last are left as they are.

#include "platform/gfx/raster.h"

#include "platform/gfx/raster_frame.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace platform::gfx::raster {

using namespace detail;

namespace detail {

// Never destroyed: surfaces may be freed (and settle) while the program ends. A child
// made by fork starts a recording of its own: the parent's lock may be held by a
// thread the child does not have (a crash while drawing), and its items are the
Frame& recorded()
{
    static Frame* frame = new Frame;
    static pid_t owner = getpid();
    if (owner != getpid()) {
        Frame* fresh = new Frame;
        fresh->parent = frame; // left as it is, on purpose
        frame = fresh;
        owner = getpid();
    }
    return *frame;
}

namespace {

// The ops a band looks at: all of an item's, or only those listed (`only`, when not null).
struct Listed {
    const uint32_t* only = nullptr;
    size_t count = 0;
};

void run_item(Item& item, int64_t y0, int64_t y1, Listed listed = {})
{
    if (item.kind == Item::clear) {
        Rect part = item.area;
        part.top = static_cast<int32_t>(std::max<int64_t>(part.top, y0));
        part.bottom = static_cast<int32_t>(std::min<int64_t>(part.bottom, y1));
        if (part.top < part.bottom)
            clear_part(item.targets, part, item.flags, item.argb, item.z);
        return;
    }
    draw_ops(Processed{item.setup, item.processed, item.first}, item.ops, y0, y1,
             item.prepared.empty() ? nullptr : item.prepared.data(), nullptr, 0, listed.only, listed.count);
}

// Rows [y0, y1) of the item, in the columns given only (none given: all of them).
void run_item_in(Item& item, int64_t y0, int64_t y1, const std::vector<Columns>& columns, Listed listed)
{
    if (columns.empty()) {
        run_item(item, y0, y1, listed);
        return;
    }
    if (item.kind == Item::clear) {
        for (const Columns& range : columns) {
            Rect part = item.area;
            part.left = static_cast<int32_t>(std::max<int64_t>(part.left, range.x0));
            part.right = static_cast<int32_t>(std::min<int64_t>(part.right, range.x1));
            part.top = static_cast<int32_t>(std::max<int64_t>(part.top, y0));
            part.bottom = static_cast<int32_t>(std::min<int64_t>(part.bottom, y1));
            if (part.left < part.right && part.top < part.bottom)
                clear_part(item.targets, part, item.flags, item.argb, item.z);
        }
        return;
    }
    draw_ops(Processed{item.setup, item.processed, item.first}, item.ops, y0, y1,
             item.prepared.empty() ? nullptr : item.prepared.data(), columns.data(), columns.size(), listed.only,
             listed.count);
}

// The tiles [t0, t1) of the flush that columns [x0, x1) meet.
void tiles_of(const Frame& frame, int64_t x0, int64_t x1, int64_t& t0, int64_t& t1)
{
    t0 = std::clamp<int64_t>(floor_div(x0, kKeepColumns), 0, frame.across);
    t1 = std::clamp<int64_t>(ceil_div(x1, kKeepColumns), t0, frame.across);
}

// Where in strip `strip` the item is drawn: in the tiles where its group of targets changes
// or where work of unknown result lands. False: nowhere; else in the column ranges of
// `columns`, or everywhere it lands when that is left empty.
bool drawn_columns(const Frame& frame, const Item& item, int64_t strip, std::vector<Columns>& columns)
{
    columns.clear();
    if (item.group < 0)
        return true;
    const size_t groups = frame.kept.size();
    int64_t t0, t1;
    tiles_of(frame, item.x0, item.x1, t0, t1);
    const auto row = static_cast<size_t>((strip - frame.first_strip) * frame.across);
    int64_t drawn = 0;
    for (int64_t t = t0; t < t1; ++t) {
        const size_t k = row + static_cast<size_t>(t);
        if (!frame.forced[k] && !frame.group_dirty[k * groups + static_cast<size_t>(item.group)])
            continue;
        ++drawn;
        const int64_t x0 = t * kKeepColumns;
        if (!columns.empty() && columns.back().x1 == x0)
            columns.back().x1 = x0 + kKeepColumns;
        else
            columns.push_back({x0, x0 + kKeepColumns});
    }
    if (drawn == t1 - t0)
        columns.clear();
    return drawn > 0;
}

// Rows [from, to) of the item where the plan draws it, the strips drawn in the same columns
// one after the other together.
void run_item_in_strips(const Frame& frame, Item& item, int64_t from, int64_t to, Listed listed)
{
    thread_local std::vector<Columns> columns;
    thread_local std::vector<Columns> previous;
    bool previous_drawn = false;
    int64_t start = from;
    for (int64_t strip = floor_div(from, kKeepRows); strip * kKeepRows < to; ++strip) {
        const int64_t row0 = std::max(from, strip * kKeepRows);
        const bool drawn = drawn_columns(frame, item, strip, columns);
        if (row0 > from && (drawn != previous_drawn || (drawn && columns != previous))) {
            if (previous_drawn)
                run_item_in(item, start, row0, previous, listed);
            start = row0;
        }
        previous_drawn = drawn;
        std::swap(previous, columns);
    }
    if (previous_drawn)
        run_item_in(item, start, to, previous, listed);
}

} // namespace

// A band of rows per task. Within it an item draws the tiles where its group of targets
// changes (or where work of unknown result lands); without a plan (frame.forced empty),
// everywhere.
void run_band(void* context, uint32_t band)
{
    Frame& frame = *static_cast<Frame*>(context);
    const auto [y0, y1] = frame.bands[band];
    thread_local std::vector<uint32_t> only;
    for (size_t i = 0; i < frame.count; ++i) {
        Item& item = *frame.items[i];
        if (item.y0 >= y1 || item.y1 <= y0)
            continue;
        // An item set up in parts lists the ops that meet each band.
        Listed listed;
        if (item.parts > 0) {
            const uint32_t number = frame.band_numbers[band];
            only.clear();
            for (uint32_t p = item.first_part; p < item.first_part + item.parts; ++p) {
                const PreparedPart& part = frame.prepared[p];
                only.insert(only.end(), part.band_ops.begin() + part.band_start[number],
                            part.band_ops.begin() + part.band_start[number + 1]);
            }
            if (only.empty())
                continue;
            listed = {only.data(), only.size()};
        }
        if (frame.forced.empty())
            run_item(item, y0, y1, listed);
        else
            run_item_in_strips(frame, item, std::max(y0, item.y0), std::min(y1, item.y1), listed);
    }
}

// Rows per strip (kStripRows): small enough that the threads share out a frame evenly.
constexpr int64_t kSmallStripRows = 16;
static_assert(kStripRows % kKeepRows == 0 && kSmallStripRows % kKeepRows == 0);

// -1: not read yet from QUILLO_KEEP_STRIPS.
std::atomic<int> keep_setting{-1};

Span color_span(const ColorView& color)
{
    return span_of(color.pixels, color.pitch, color.height,
                   uint64_t{color.width} * color.samples * bytes_per_pixel(color.format));
}

Span depth_span(const DepthView& depth)
{
    return span_of(depth.depth, int64_t{depth.pitch} * 4, depth.height, uint64_t{depth.width} * depth.samples * 4);
}

// What is known of kept targets overlapping the span is dropped (the entries stay, empty,
// so that the indices of the others do not move during a flush).
void forget_locked(Frame& frame, const Span& span)
{
    for (KeptTarget& kept : frame.kept) {
        if (kept.span.overlaps(span)) {
            kept.span = {};
            kept.drawn.clear();
            kept.next.clear();
            kept.changed.clear();
            kept.tracked = false;
        }
    }
}

// The entry of a kept target, made (nothing known) when it has none or had another shape.
int kept_entry(Frame& frame, const Span& span, int64_t pitch, uint32_t width, uint32_t height)
{
    for (size_t i = 0; i < frame.kept.size(); ++i) {
        const KeptTarget& kept = frame.kept[i];
        if (kept.span == span && kept.pitch == pitch && kept.width == width && kept.height == height)
            return static_cast<int>(i);
    }
    forget_locked(frame, span);
    size_t index = 0;
    while (index < frame.kept.size() && frame.kept[index].span.end != 0)
        ++index;
    if (index == frame.kept.size())
        frame.kept.emplace_back();
    KeptTarget& kept = frame.kept[index];
    kept.across = static_cast<uint32_t>(ceil_div(width, kKeepColumns));
    const size_t tiles = static_cast<size_t>(ceil_div(height, kKeepRows)) * kept.across;
    kept.span = span;
    kept.pitch = pitch;
    kept.width = width;
    kept.height = height;
    kept.drawn.assign(tiles, 0);
    kept.next.assign(tiles, 0);
    kept.changed.assign(tiles, 0);
    kept.tracked = false;
    return static_cast<int>(index);
}

// Works out, tile by tile, what the recorded work leaves in each kept target, and marks
// the tiles to draw: those where that differs from what they hold, and those that work of
// unknown result (targets not kept, textures without versions) touches.
void plan_strips(Frame& frame, int64_t first, int64_t last)
{
    const size_t n = static_cast<size_t>(last - first);
    frame.first_strip = first;
    int64_t across = 1;
    for (size_t i = 0; i < frame.count; ++i) {
        Item& item = *frame.items[i];
        across = std::max(across, ceil_div(item.x1, kKeepColumns));
        item.kept[0] = item.kept[1] = -1;
        const ColorView& color = item.targets.color;
        if (color.pixels != nullptr && color.kept)
            item.kept[0] = kept_entry(frame, color_span(color), color.pitch, color.width, color.height);
        const DepthView& depth = item.targets.depth;
        if (depth.depth != nullptr && depth.kept)
            item.kept[1] = kept_entry(frame, depth_span(depth), depth.pitch, depth.width, depth.height);
    }
    frame.across = across;
    const auto tiles = n * static_cast<size_t>(across);
    frame.dirty.assign(n, 0);
    frame.forced.assign(tiles, 0);
    frame.strip_work.resize(tiles);
    frame.strip_touched.assign(tiles, 0);
    for (KeptTarget& kept : frame.kept)
        kept.next = kept.drawn;

    // Tile (s, t) of the flush is tile t of strip first + s of every target; targets
    // smaller than the flush have fewer.
    auto entry = [&](int index, int64_t s, int64_t t) -> uint64_t* {
        if (index < 0)
            return nullptr;
        KeptTarget& kept = frame.kept[static_cast<size_t>(index)];
        const int64_t strip = first + s;
        if (strip < 0 || t >= int64_t{kept.across})
            return nullptr;
        const auto at = static_cast<size_t>(strip * kept.across + t);
        return at < kept.next.size() ? &kept.next[at] : nullptr;
    };
    auto tile = [&](int64_t s, int64_t t) { return static_cast<size_t>(s * across + t); };
    static std::atomic<uint64_t> unknown_work{0};
    for (size_t i = 0; i < frame.count; ++i) {
        Item& item = *frame.items[i];
        const int64_t s0 = floor_div(item.y0, kKeepRows) - first;
        const int64_t s1 = ceil_div(item.y1, kKeepRows) - first;
        int64_t t0, t1;
        tiles_of(frame, item.x0, item.x1, t0, t1);
        if (!item.known) {
            // Drawn wherever it lands, and what the tiles then hold is known to no later flush.
            const uint64_t unique = mix(item.hash, unknown_work.fetch_add(1, std::memory_order_relaxed) + 1);
            for (int64_t s = s0; s < s1; ++s) {
                for (int64_t t = t0; t < t1; ++t) {
                    frame.forced[tile(s, t)] = 1;
                    for (int k = 0; k < 2; ++k) {
                        if (uint64_t* value = entry(item.kept[k], s, t))
                            *value = mix(*value, unique);
                    }
                }
            }
            continue;
        }
        if (item.kind == Item::clear) {
            for (int k = 0; k < 2; ++k) {
                if (item.kept[k] < 0)
                    continue;
                const KeptTarget& kept = frame.kept[static_cast<size_t>(item.kept[k])];
                for (int64_t s = s0; s < s1; ++s) {
                    const int64_t row0 = (first + s) * kKeepRows;
                    const int64_t row1 = std::min<int64_t>(row0 + kKeepRows, kept.height);
                    const bool all_rows = item.area.top <= row0 && item.area.bottom >= row1;
                    for (int64_t t = t0; t < t1; ++t) {
                        uint64_t* value = entry(item.kept[k], s, t);
                        if (value == nullptr)
                            continue;
                        const int64_t column0 = t * kKeepColumns;
                        const int64_t column1 = std::min<int64_t>(column0 + kKeepColumns, kept.width);
                        // A clear of the whole tile leaves it as it leaves it whatever it held.
                        const bool whole = all_rows && item.area.left <= column0 && item.area.right >= column1;
                        *value = whole ? item.hash : mix(*value, item.hash);
                    }
                }
            }
            continue;
        }
        // A draw changes the tiles its primitives touch, by its state and those primitives.
        for (const Op& op : item.ops) {
            const int64_t r0 = std::max(op.y0, item.y0);
            const int64_t r1 = std::min(op.y1, item.y1);
            int64_t u0, u1;
            tiles_of(frame, std::max(op.x0, item.x0), std::min(op.x1, item.x1), u0, u1);
            if (r0 >= r1 || u0 >= u1)
                continue;
            for (int64_t s = floor_div(r0, kKeepRows) - first; s < ceil_div(r1, kKeepRows) - first; ++s) {
                for (int64_t t = u0; t < u1; ++t) {
                    const size_t k = tile(s, t);
                    // The tile's work: the draw's hash, then those of its primitives there in
                    // order, hashed once at the end.
                    if (!frame.strip_touched[k]) {
                        frame.strip_work[k] = Hash();
                        frame.strip_work[k].word(item.hash);
                        frame.strip_touched[k] = 1;
                    }
                    frame.strip_work[k].word(op.hash);
                }
            }
        }
        for (int64_t s = s0; s < s1; ++s) {
            for (int64_t t = t0; t < t1; ++t) {
                const size_t k = tile(s, t);
                if (!frame.strip_touched[k])
                    continue;
                frame.strip_touched[k] = 0;
                uint64_t* color = entry(item.kept[0], s, t);
                uint64_t* depth = entry(item.kept[1], s, t);
                // What the draw leaves in either target depends on what both held.
                const uint64_t value = mix(mix(color ? *color : 0, depth ? *depth : 0), frame.strip_work[k].value());
                if (color)
                    *color = value;
                if (depth)
                    *depth = value;
            }
        }
    }
    // Targets that one item writes together are drawn together: a tile is drawn for all of
    // them or none (the work on one depends on what the other holds).
    const size_t groups = frame.kept.size();
    std::vector<int>& group = frame.group_of;
    group.resize(groups);
    for (size_t g = 0; g < groups; ++g)
        group[g] = static_cast<int>(g);
    auto root = [&](int g) {
        while (group[static_cast<size_t>(g)] != g)
            g = group[static_cast<size_t>(g)] = group[static_cast<size_t>(group[static_cast<size_t>(g)])];
        return g;
    };
    for (size_t i = 0; i < frame.count; ++i) {
        const Item& item = *frame.items[i];
        if (item.kept[0] >= 0 && item.kept[1] >= 0)
            group[static_cast<size_t>(root(item.kept[0]))] = root(item.kept[1]);
    }
    for (size_t i = 0; i < frame.count; ++i) {
        Item& item = *frame.items[i];
        item.group = item.kept[0] >= 0 ? root(item.kept[0]) : item.kept[1] >= 0 ? root(item.kept[1]) : -1;
    }
    frame.group_dirty.assign(tiles * groups, 0);
    for (size_t g = 0; g < groups; ++g) {
        const KeptTarget& kept = frame.kept[g];
        const size_t r = static_cast<size_t>(root(static_cast<int>(g)));
        const int64_t kept_across = std::min<int64_t>(kept.across, across);
        for (size_t s = 0; s < n; ++s) {
            const int64_t strip = first + static_cast<int64_t>(s);
            const auto at = static_cast<size_t>(strip * kept.across);
            if (strip < 0 || at >= kept.next.size())
                continue;
            for (int64_t t = 0; t < kept_across; ++t) {
                if (kept.next[at + static_cast<size_t>(t)] != kept.drawn[at + static_cast<size_t>(t)])
                    frame.group_dirty[tile(static_cast<int64_t>(s), t) * groups + r] = 1;
            }
        }
    }
    size_t drawn = 0;
    for (size_t k = 0; k < tiles; ++k) {
        bool dirty = frame.forced[k] != 0;
        for (size_t g = 0; g < groups && !dirty; ++g)
            dirty = frame.group_dirty[k * groups + g] != 0;
        if (dirty) {
            frame.dirty[k / static_cast<size_t>(across)] = 1;
            ++drawn;
        }
    }
    frame.drawn_share = tiles > 0 ? static_cast<double>(drawn) / static_cast<double>(tiles) : 0.0;
}

// After the drawing: the tiles hold what the flush's work left.
void settle_kept(Frame& frame)
{
    for (KeptTarget& kept : frame.kept) {
        for (size_t s = 0; s < kept.next.size(); ++s) {
            if (kept.next[s] != kept.drawn[s]) {
                kept.changed[s] = 1;
                kept.drawn[s] = kept.next[s];
            }
        }
    }
    // Work on targets that are not kept may have changed kept memory unseen.
    for (size_t i = 0; i < frame.count; ++i) {
        const Item& item = *frame.items[i];
        if (item.targets.color.pixels != nullptr && !item.targets.color.kept)
            forget_locked(frame, color_span(item.targets.color));
        if (item.targets.depth.depth != nullptr && !item.targets.depth.kept)
            forget_locked(frame, depth_span(item.targets.depth));
    }
}

void flush_locked(Frame& frame)
{
    if (frame.count == 0)
        return;
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    double pixels = 0.0;
    for (size_t i = 0; i < frame.count; ++i) {
        const Item& item = *frame.items[i];
        top = std::min(top, item.y0);
        bottom = std::max(bottom, item.y1);
        pixels += item.pixels;
    }
    const bool keep = keeps_unchanged();
    // The rows to draw, in bands of whole strips.
    frame.bands.clear();
    int64_t rows = 0;
    if (keep) {
        const int64_t first = floor_div(top, kKeepRows);
        const int64_t last = ceil_div(bottom, kKeepRows);
        plan_strips(frame, first, last);
        for (int64_t s = first; s < last; ++s) {
            if (!frame.dirty[static_cast<size_t>(s - first)])
                continue;
            const int64_t y0 = std::max(top, s * kKeepRows);
            const int64_t y1 = std::min(bottom, (s + 1) * kKeepRows);
            if (!frame.bands.empty() && frame.bands.back().second == y0)
                frame.bands.back().second = y1;
            else
                frame.bands.emplace_back(y0, y1);
            rows += y1 - y0;
        }
    } else {
        frame.forced.clear();
        frame.bands.emplace_back(top, bottom);
        rows = bottom - top;
    }
    if (rows > 0) {
        const int64_t threads = detail::RenderPool::instance().threads();
        const double share = keep ? frame.drawn_share
                                  : static_cast<double>(rows) / static_cast<double>(std::max<int64_t>(1, bottom - top));
        if (threads <= 1 || pixels * share < kParallelPixels || rows < 2 * kSmallStripRows) {
            if (!keep) {
                for (size_t i = 0; i < frame.count; ++i)
                    run_item(*frame.items[i], INT64_MIN, INT64_MAX);
            } else {
                for (uint32_t band = 0; band < frame.bands.size(); ++band)
                    run_band(&frame, band);
            }
        } else {
            // Bands of at most 32 rows when there are four or more for each thread, else of 16.
            const int64_t strip = rows >= 4 * threads * kStripRows ? kStripRows : kSmallStripRows;
            const auto helpers = static_cast<uint32_t>(std::min(pixels * share / kPixelsPerThread, 4096.0));
            draw_bands(frame, threads, strip, std::max(1u, helpers));
        }
    }
    if (keep) {
        settle_kept(frame);
    } else {
        // Nothing is known any more of what the kept targets hold.
        for (const Span& span : frame.writes)
            forget_locked(frame, span);
    }
    frame.count = 0;
    frame.reads.clear();
    frame.writes.clear();
    frame.pending.store(false, std::memory_order_release);
}

void add_spans(std::vector<Span>& to, const std::vector<Span>& from)
{
    for (const Span& span : from) {
        if (std::find(to.begin(), to.end(), span) == to.end())
            to.push_back(span);
    }
}

// Draws the first `k` recorded items; the others stay recorded, in their order. Work that
// must come first (a render target's, before a draw reads it) is drawn alone, and the
// frame's other work stays together: a strip drawn in two flushes would hold what the
// first left when the next frame's first flush asks what it holds.
void flush_prefix(Frame& frame, size_t k)
{
    if (k == 0)
        return;
    const size_t count = frame.count;
    if (k >= count) {
        flush_locked(frame);
        return;
    }
    frame.count = k;
    flush_locked(frame);
    std::rotate(frame.items.begin(), frame.items.begin() + static_cast<ptrdiff_t>(k),
                frame.items.begin() + static_cast<ptrdiff_t>(count));
    frame.count = count - k;
    for (size_t i = 0; i < frame.count; ++i) {
        add_spans(frame.reads, frame.items[i]->reads);
        add_spans(frame.writes, frame.items[i]->writes);
    }
    frame.pending.store(true, std::memory_order_release);
}

// The number of recorded items up to the last one that reads or writes the span.
size_t touching_prefix(const Frame& frame, const Span& span)
{
    size_t prefix = 0;
    for (size_t i = 0; i < frame.count; ++i) {
        const Item& item = *frame.items[i];
        for (const Span& read : item.reads)
            prefix = read.overlaps(span) ? i + 1 : prefix;
        for (const Span& write : item.writes)
            prefix = write.overlaps(span) ? i + 1 : prefix;
    }
    return prefix;
}

// Adds the item last made by Frame::next, drawing the recorded work first up to the last
// item that writes what the new one reads, reads what it writes, or writes memory it
// writes in another shape (so that strips of rows would not line up).
void commit(Frame& frame)
{
    Item& item = *frame.items[frame.count];
    size_t prefix = 0;
    for (size_t i = 0; i < frame.count; ++i) {
        const Item& other = *frame.items[i];
        bool conflict = false;
        for (const Span& read : item.reads) {
            for (const Span& write : other.writes)
                conflict = conflict || read.overlaps(write);
        }
        for (const Span& write : item.writes) {
            for (const Span& read : other.reads)
                conflict = conflict || write.overlaps(read);
            for (const Span& written : other.writes)
                conflict = conflict || (write.overlaps(written) && !(write == written));
        }
        if (conflict)
            prefix = i + 1;
    }
    if (prefix > 0) {
        // The item, not yet counted, follows the work left recorded.
        const size_t index = frame.count;
        flush_prefix(frame, prefix);
        std::swap(frame.items[frame.count], frame.items[index]);
    }
    add_spans(frame.reads, item.reads);
    add_spans(frame.writes, item.writes);
    ++frame.count;
    frame.pending.store(true, std::memory_order_release);
}

} // namespace detail

void flush()
{
    Frame& frame = recorded();
    if (!frame.pending.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(frame.mutex);
    flush_locked(frame);
}

void settle(const void* memory, size_t size)
{
    Frame& frame = recorded();
    if (!frame.pending.load(std::memory_order_acquire) || memory == nullptr)
        return;
    std::lock_guard lock(frame.mutex);
    const auto begin = reinterpret_cast<uintptr_t>(memory);
    flush_prefix(frame, touching_prefix(frame, Span{begin, begin + std::max<size_t>(size, 1)}));
}

bool keeps_unchanged()
{
    int setting = keep_setting.load(std::memory_order_relaxed);
    if (setting < 0) {
        const char* value = std::getenv("QUILLO_KEEP_STRIPS");
        setting = value != nullptr && std::strcmp(value, "0") == 0 ? 0 : 1;
        int unread = -1;
        keep_setting.compare_exchange_strong(unread, setting, std::memory_order_relaxed);
        setting = keep_setting.load(std::memory_order_relaxed);
    }
    return setting == 1;
}

void set_keep_unchanged(bool keep)
{
    Frame& frame = recorded();
    std::lock_guard lock(frame.mutex);
    flush_locked(frame);
    keep_setting.store(keep ? 1 : 0, std::memory_order_relaxed);
    if (!keep) {
        for (KeptTarget& kept : frame.kept)
            kept = KeptTarget{};
    }
}

void forget(const void* memory, size_t size)
{
    if (memory == nullptr)
        return;
    Frame& frame = recorded();
    std::lock_guard lock(frame.mutex);
    const auto begin = reinterpret_cast<uintptr_t>(memory);
    const Span span{begin, begin + std::max<size_t>(size, 1)};
    flush_prefix(frame, touching_prefix(frame, span));
    forget_locked(frame, span);
}

// The tiles changed since the last call: each strip's runs of changed tiles, a run joining
// the area just above it when it has the same columns.
bool changed_areas(const void* memory, std::vector<Rect>& areas)
{
    areas.clear();
    Frame& frame = recorded();
    std::lock_guard lock(frame.mutex);
    flush_locked(frame);
    const auto begin = reinterpret_cast<uintptr_t>(memory);
    for (KeptTarget& kept : frame.kept) {
        if (kept.span.end == 0 || begin < kept.span.begin || begin >= kept.span.end)
            continue;
        const bool known = kept.tracked;
        kept.tracked = true;
        // The areas before this one end above the strip before: none of them grows any more.
        size_t above = 0;
        for (size_t s = 0; s * kept.across < kept.changed.size(); ++s) {
            const auto top = static_cast<int32_t>(s * kKeepRows);
            const auto bottom = static_cast<int32_t>(std::min<int64_t>((s + 1) * kKeepRows, kept.height));
            const size_t runs = areas.size();
            for (size_t t = 0; t < kept.across; ++t) {
                uint8_t& changed = kept.changed[s * kept.across + t];
                if (!changed)
                    continue;
                changed = 0;
                const auto left = static_cast<int32_t>(t * kKeepColumns);
                const auto right = static_cast<int32_t>(std::min<int64_t>(left + kKeepColumns, kept.width));
                if (areas.size() > runs && areas.back().right == left)
                    areas.back().right = right;
                else
                    areas.push_back({left, top, right, bottom});
            }
            size_t end = runs;
            for (size_t i = runs; i < areas.size(); ++i) {
                const Rect run = areas[i];
                bool joined = false;
                for (size_t j = above; j < runs && !joined; ++j) {
                    joined = areas[j].bottom == top && areas[j].left == run.left && areas[j].right == run.right;
                    if (joined)
                        areas[j].bottom = bottom;
                }
                if (!joined)
                    areas[end++] = run;
            }
            areas.resize(end);
            while (above < areas.size() && areas[above].bottom != bottom)
                ++above;
        }
        if (!known)
            areas.clear();
        return known;
    }
    return false;
}

namespace {

struct StripCall {
    void (*rows)(void*, uint32_t, uint32_t);
    void* context;
    uint32_t strip_rows;
    uint32_t height;
};

void run_call_strip(void* context, uint32_t strip)
{
    const StripCall& call = *static_cast<const StripCall*>(context);
    const uint32_t y0 = strip * call.strip_rows;
    call.rows(call.context, y0, std::min(call.height, y0 + call.strip_rows));
}

} // namespace

void for_each_strip(uint32_t height, uint32_t strip_rows, void (*rows)(void* context, uint32_t y0, uint32_t y1),
                    void* context)
{
    if (height == 0)
        return;
    if (strip_rows == 0)
        strip_rows = static_cast<uint32_t>(kStripRows);
    StripCall call{rows, context, strip_rows, height};
    detail::RenderPool::instance().run((height + strip_rows - 1) / strip_rows, run_call_strip, &call);
}

namespace {

struct RangeStrips {
    void (*rows)(void*, uint32_t, uint32_t);
    void* context;
    std::vector<RowRange> strips;
};

void run_range_strip(void* context, uint32_t strip)
{
    const RangeStrips& call = *static_cast<const RangeStrips*>(context);
    call.rows(call.context, call.strips[strip].first, call.strips[strip].last);
}

} // namespace

void for_each_strip(const std::vector<RowRange>& ranges, uint32_t strip_rows, uint32_t helpers,
                    void (*rows)(void* context, uint32_t y0, uint32_t y1), void* context)
{
    if (strip_rows == 0)
        strip_rows = static_cast<uint32_t>(kStripRows);
    RangeStrips call{rows, context, {}};
    for (const RowRange& range : ranges) {
        for (uint32_t y = range.first; y < range.last; y += std::min(strip_rows, range.last - y))
            call.strips.push_back({y, y + std::min(strip_rows, range.last - y)});
    }
    if (call.strips.empty())
        return;
    detail::RenderPool::instance().run(static_cast<uint32_t>(call.strips.size()), run_range_strip, &call, helpers);
}

} // namespace platform::gfx::raster
