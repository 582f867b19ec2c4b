// The rasterizer's recording of draws and clears: each draw's primitives in drawing order
// with their vertices transformed and its pixel set-up worked out once, what the work reads
// and writes, and what it does whatever the rows (for strips that can be left as they are).

#include "platform/gfx/raster.h"

#include "platform/gfx/raster_frame.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace platform::gfx::raster {

using namespace detail;

namespace detail {

void add_targets(Item& item)
{
    const ColorView& color = item.targets.color;
    if (color.pixels != nullptr)
        item.writes.push_back(span_of(color.pixels, color.pitch, color.height,
                                      uint64_t{color.width} * color.samples * bytes_per_pixel(color.format)));
    const DepthView& depth = item.targets.depth;
    if (depth.depth != nullptr)
        item.writes.push_back(span_of(depth.depth, int64_t{depth.pitch} * 4, depth.height,
                                      uint64_t{depth.width} * depth.samples * 4));
}

void hash_targets(Hash& h, const Targets& targets)
{
    const ColorView& c = targets.color;
    h.word(pointer_word(c.pixels));
    h.word(static_cast<uint64_t>(static_cast<int64_t>(c.pitch)));
    h.word(uint64_t{c.width} << 32 | c.height);
    h.word(uint64_t{static_cast<uint32_t>(c.format)} << 32 | c.samples);
    const DepthView& d = targets.depth;
    h.word(pointer_word(d.depth));
    h.word(d.pitch);
    h.word(uint64_t{d.width} << 32 | d.height);
    h.word(uint64_t{d.samples} << 32 | (d.uniform ? 1u : 0u));
    h.word(std::bit_cast<uint32_t>(d.uniform_value));
}

// Whether the item's targets are kept (a target it has no view of counts as kept).
bool targets_kept(const Targets& targets)
{
    return (targets.color.pixels == nullptr || targets.color.kept)
           && (targets.depth.depth == nullptr || targets.depth.kept);
}

// The contents of a texture level: for one the rasterizer draws (a kept target whose every
// strip it knows), what drew it, so that a render target drawn again alike reads as
// unchanged; else its version (0: not known).
uint64_t level_contents(const Frame& frame, const LevelView& level, Format format)
{
    const Span span = span_of(level.pixels, level.pitch, level.height, uint64_t{level.width} * bytes_per_pixel(format));
    for (const KeptTarget& kept : frame.kept) {
        if (!(kept.span == span) || kept.height != level.height || kept.drawn.empty())
            continue;
        Hash h;
        for (const uint64_t drawn : kept.drawn) {
            if (drawn == 0)
                return level.version;
            h.word(drawn);
        }
        return h.value();
    }
    return level.version;
}

// The item's hash from everything a draw's pixels depend on besides its primitives.
void hash_draw(const Frame& frame, Item& item)
{
    Hash h;
    h.word(Item::draw);
    hash_targets(h, item.targets);
    bool known = targets_kept(item.targets);
    const RasterState& s = item.state;
    h.bytes(&s.viewport, sizeof s.viewport);
    h.bytes(&s.world, sizeof s.world);
    h.bytes(&s.view, sizeof s.view);
    h.bytes(&s.projection, sizeof s.projection);
    h.bytes(s.texture_transforms.data(), sizeof s.texture_transforms);
    h.bytes(s.render_states.data(), sizeof s.render_states);
    h.bytes(s.stage_states.data(), sizeof s.stage_states);
    h.bytes(s.sampler_states.data(), sizeof s.sampler_states);
    const uint32_t lights = std::min(s.light_count, max_active_lights);
    h.word(lights);
    h.bytes(s.lights.data(), sizeof(Light) * lights);
    h.bytes(&s.material, sizeof s.material);
    for (const TextureView* view : s.textures) {
        if (view == nullptr) {
            h.word(0);
            continue;
        }
        h.word(uint64_t{static_cast<uint32_t>(view->format)} << 32 | view->level_count);
        for (uint32_t i = 0; i < std::min(view->level_count, max_levels); ++i) {
            const LevelView& level = view->levels[i];
            h.word(pointer_word(level.pixels));
            h.word(static_cast<uint64_t>(static_cast<int64_t>(level.pitch)));
            h.word(uint64_t{level.width} << 32 | level.height);
            const uint64_t contents = level_contents(frame, level, view->format);
            h.word(contents);
            known = known && contents != 0;
        }
    }
    const Layout& l = item.layout;
    h.word(uint64_t{l.ok} << 32 | l.size);
    h.word(static_cast<uint64_t>(static_cast<uint32_t>(l.normal)) << 32 | static_cast<uint32_t>(l.psize));
    h.word(static_cast<uint64_t>(static_cast<uint32_t>(l.diffuse)) << 32 | static_cast<uint32_t>(l.specular));
    h.word(l.sets);
    for (uint32_t i = 0; i < 8; ++i)
        h.word(uint64_t{l.set_offset[i]} << 32 | l.set_floats[i]);
    h.word(uint64_t{item.vertices.stride} << 32 | item.vertices.fvf);
    item.hash = h.value();
    item.known = known;
}

void hash_clear(Item& item)
{
    Hash h;
    h.word(Item::clear);
    hash_targets(h, item.targets);
    h.word(static_cast<uint64_t>(static_cast<uint32_t>(item.area.left)) << 32
           | static_cast<uint32_t>(item.area.top));
    h.word(static_cast<uint64_t>(static_cast<uint32_t>(item.area.right)) << 32
           | static_cast<uint32_t>(item.area.bottom));
    h.word(uint64_t{item.flags} << 32 | item.argb);
    h.word(std::bit_cast<uint32_t>(item.z));
    item.hash = h.value();
    item.known = targets_kept(item.targets);
}

uint64_t hash_op(const Op& op, const std::vector<ClipVertex>& processed, uint32_t first, int attributes)
{
    const int corners = op.kind == Op::quad ? 4 : op.kind == Op::triangle ? 3 : 1;
    // A corner's words: its position's four, its size with the number of attributes, then
    // its attributes two to a word.
    constexpr int kPositionWords = 5;
    const int words = kPositionWords + (attributes + 1) / 2;
    uint64_t corner_words[4][kPositionWords + (kMaxAttributes + 1) / 2];
    for (int i = 0; i < corners; ++i) {
        const ClipVertex& v = processed[op.v[i] - first];
        uint64_t* w = corner_words[i];
        std::memcpy(w, &v.x, 8);
        std::memcpy(w + 1, &v.y, 8);
        std::memcpy(w + 2, &v.z, 8);
        std::memcpy(w + 3, &v.w, 8);
        w[4] = uint64_t{std::bit_cast<uint32_t>(v.size)} | uint64_t{static_cast<uint32_t>(attributes)} << 32;
        if (attributes % 2 != 0)
            w[words - 1] = 0; // the upper half of the last attribute's word
        std::memcpy(w + kPositionWords, v.attributes, sizeof(float) * static_cast<size_t>(attributes));
    }
    // Each corner through a chain of its own, so that the chains' multiplies run side by side.
    Hash lanes[4];
    for (int k = 0; k < words; ++k) {
        for (int i = 0; i < corners; ++i)
            lanes[i].word(corner_words[i][k]);
    }
    Hash h;
    h.word(uint64_t{op.kind} << 32 | static_cast<uint32_t>(corners));
    for (int i = 0; i < corners; ++i)
        h.word(lanes[i].value());
    return h.value();
}

} // namespace detail

namespace {

// When triangle u runs backwards along an edge p → q of triangle t = (p, q, r), so
// that u = (q, p, s), gives the quad's corners p, s, q, r in screen order.
bool shared_edge(const uint32_t* t, const uint32_t* u, uint32_t* corners)
{
    for (int e = 0; e < 3; ++e) {
        const uint32_t p = t[e], q = t[(e + 1) % 3], r = t[(e + 2) % 3];
        for (int f = 0; f < 3; ++f) {
            if (u[f] == q && u[(f + 1) % 3] == p) {
                const uint32_t s = u[(f + 2) % 3];
                if (s == p || s == q || s == r)
                    return false;
                corners[0] = p;
                corners[1] = s;
                corners[2] = q;
                corners[3] = r;
                return true;
            }
        }
    }
    return false;
}

// Whether the `size` bytes at a and b are the same; a vertex's size is a multiple of 4.
inline bool same_bytes(const uint8_t* a, const uint8_t* b, uint32_t size)
{
    for (; size >= 8; a += 8, b += 8, size -= 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y)
            return false;
    }
    return size == 0 || std::memcmp(a, b, size) == 0;
}

// Lists without indices repeat the corners two triangles of a quad share (as sprite batches
// and particles come): a corner whose bytes are those of one of the previous triangle's is
// read as that vertex, which transforms alike, so that the pair is seen as a quad (and the
// repeated corner is not transformed).
void join_repeated_corners(uint32_t* order, uint32_t count, const VertexData& vertices, uint32_t size)
{
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t* t = order + 3 * size_t{i - 1};
        uint32_t* u = order + 3 * size_t{i};
        for (int k = 0; k < 3; ++k) {
            const uint8_t* corner = vertices.bytes + size_t{u[k]} * vertices.stride;
            for (int e = 0; e < 3; ++e) {
                if (same_bytes(corner, vertices.bytes + size_t{t[e]} * vertices.stride, size)) {
                    u[k] = t[e];
                    break;
                }
            }
        }
    }
}

// Draws of at least this many primitives are recorded by all the drawing threads: their
// vertices, the quads their triangles make and their primitives' bounds and hashes are
// worked out in parts, each as one thread alone works it out.
constexpr uint32_t kSharedPrimitives = 1024;
bool shared_recording(uint32_t primitives)
{
    return primitives >= kSharedPrimitives && RenderPool::instance().threads() > 1;
}

// Vertices, triangles and primitives per task of recording.
constexpr uint32_t kVerticesPerTask = 512;
constexpr uint32_t kTrianglesPerTask = 256;
constexpr uint32_t kOpsPerTask = 256;

// One draw being recorded: its vertices as read (`order`, the vertex numbers in drawing
// order, UINT32_MAX for one outside the data) and as transformed, into its primitives.
struct Recording {
    const DrawSetup& setup;
    const RasterState& state;
    const Layout& layout;
    const VertexData& vertices;
    Processed drawn;
    PrimitiveType type;
    const uint32_t* order = nullptr;
    uint32_t count = 0; // primitives
    bool any_invalid = false;
    // The vertices [low, high] the primitives read, marked in `used` (by vertex - low).
    uint32_t low = 0;
    uint32_t high = 0;
    const uint8_t* used = nullptr;
    ClipVertex* processed = nullptr;
    // Triangle lists recorded in parts: per triangle, whether it makes a quad with the next
    // one (then `quads` holds it, with its bounds and hash).
    uint8_t* pairs = nullptr;
    Op* quads = nullptr;
    std::vector<Op>* ops = nullptr;
    // Primitives that list_ops() left without bounds or hash.
    size_t unfinished = 0;

    bool valid(const uint32_t* t) const
    {
        return !any_invalid || (t[0] != UINT32_MAX && t[1] != UINT32_MAX && t[2] != UINT32_MAX);
    }

    // Vertices [from, to) transformed (those the primitives read).
    void transform(uint32_t from, uint32_t to) const
    {
        process_vertices(setup, state, layout, vertices, low, from, to, used, processed);
    }

    // Whether triangles i and i + 1 of a list (i valid) are two of one quad, drawn together as
    // sprites come: then the quad, with its bounds, into `op`.
    bool pair(uint32_t i, Op& op) const
    {
        if (i + 1 >= count)
            return false;
        const uint32_t* t = order + 3 * size_t{i};
        const uint32_t* u = t + 3;
        if (!valid(u) || !shared_edge(t, u, op.v))
            return false;
        op.kind = Op::quad;
        return forms_quad(drawn, op.v[0], op.v[1], op.v[2], op.v[3], op.y0, op.y1, op.x0, op.x1);
    }

    // pair() for the valid triangles of [from, to), into `pairs` and `quads`, with the
    // quads' hashes.
    void pair_all(uint32_t from, uint32_t to) const
    {
        for (uint32_t i = from; i < to; ++i) {
            Op& quad = quads[i];
            pairs[i] = valid(order + 3 * size_t{i}) && pair(i, quad) ? 1 : 0;
            if (pairs[i] != 0)
                quad.hash = hash_op(quad, drawn.vertices, low, setup.attribute_count);
        }
    }

    // The primitives in drawing order; those without a hash (0) are left for finish(). Whether
    // two triangles make one quad decides which triangle comes next: it is worked out here
    // (or read from pair_all's) in order.
    void list_ops()
    {
        std::vector<Op>& list = *ops;
        list.clear();
        unfinished = 0;
        Op op;
        auto add = [&](Op::Kind kind, uint32_t a, uint32_t b, uint32_t c) {
            op.kind = kind;
            op.v[0] = a;
            op.v[1] = b;
            op.v[2] = c;
            op.v[3] = 0;
            op.hash = 0;
            list.push_back(op);
            ++unfinished;
        };
        switch (type) {
        case PrimitiveType::point_list:
            for (uint32_t i = 0; i < count; ++i) {
                if (order[i] != UINT32_MAX)
                    add(Op::point, order[i], 0, 0);
            }
            break;
        case PrimitiveType::triangle_list:
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t* t = order + 3 * size_t{i};
                if (!valid(t))
                    continue;
                if (pairs != nullptr ? pairs[i] != 0 : pair(i, op)) {
                    if (pairs != nullptr) {
                        list.push_back(quads[i]);
                    } else {
                        op.hash = 0;
                        list.push_back(op);
                        ++unfinished;
                    }
                    ++i;
                    continue;
                }
                add(Op::triangle, t[0], t[1], t[2]);
            }
            break;
        case PrimitiveType::triangle_strip:
            for (uint32_t i = 0; i < count; ++i) {
                // Every second triangle is turned back so that all keep the first one's winding.
                const uint32_t t[3] = {order[i + (i & 1)], order[i + 1 - (i & 1)], order[i + 2]};
                if (valid(t))
                    add(Op::triangle, t[0], t[1], t[2]);
            }
            break;
        case PrimitiveType::triangle_fan:
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t t[3] = {order[0], order[i + 1], order[i + 2]};
                if (valid(t))
                    add(Op::triangle, t[0], t[1], t[2]);
            }
            break;
        default: break;
        }
    }

    // The bounds (a quad has them already) and hashes of primitives [from, to) that have none.
    void finish(size_t from, size_t to) const
    {
        Op* list = ops->data();
        for (size_t k = from; k < to; ++k) {
            Op& op = list[k];
            if (op.hash != 0)
                continue;
            if (op.kind == Op::point) {
                point_rows(drawn, op.v[0], op.y0, op.y1);
                op.x0 = INT64_MIN;
                op.x1 = INT64_MAX;
            } else if (op.kind == Op::triangle) {
                primitive_bounds(drawn, op.v, 3, op.y0, op.y1, op.x0, op.x1);
            }
            op.hash = hash_op(op, drawn.vertices, low, setup.attribute_count);
        }
    }
};

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A draw recorded on the drawing threads: first its vertices are transformed, then, once
// every one is, its triangle list's quads are found (pairing) or its primitives finished.
struct SharedRecording {
    const Recording& draw;
    bool pairing = false;
    uint32_t vertex_tasks = 0;
    std::atomic<uint32_t> transformed{0};
};

void run_recording_task(void* context, uint32_t index)
{
    auto& shared = *static_cast<SharedRecording*>(context);
    const Recording& draw = shared.draw;
    if (index < shared.vertex_tasks) {
        const uint32_t from = draw.low + index * kVerticesPerTask;
        draw.transform(from, from + std::min(kVerticesPerTask, draw.high + 1 - from));
        shared.transformed.fetch_add(1, std::memory_order_release);
        return;
    }
    // Every task of transforming was taken before this one: wait for those still under way.
    for (int spin = 0; shared.transformed.load(std::memory_order_acquire) < shared.vertex_tasks; ++spin) {
        if (spin < 1024)
            relax();
        else
            std::this_thread::yield();
    }
    index -= shared.vertex_tasks;
    if (shared.pairing) {
        const uint32_t from = index * kTrianglesPerTask;
        draw.pair_all(from, std::min(from + kTrianglesPerTask, draw.count));
    } else {
        const size_t from = size_t{index} * kOpsPerTask;
        draw.finish(from, std::min(from + kOpsPerTask, draw.ops->size()));
    }
}

void run_finishing_task(void* context, uint32_t index)
{
    const Recording& draw = *static_cast<const Recording*>(context);
    const size_t from = size_t{index} * kOpsPerTask;
    draw.finish(from, std::min(from + kOpsPerTask, draw.ops->size()));
}

// Records the draw's primitives, on all the drawing threads when it has many.
void record_ops(Recording& draw, std::vector<uint8_t>& pairs, std::vector<Op>& quads)
{
    RenderPool& pool = RenderPool::instance();
    const auto tasks_of = [](size_t items, size_t per_task) {
        return static_cast<uint32_t>((items + per_task - 1) / per_task);
    };
    if (!shared_recording(draw.count)) {
        draw.transform(draw.low, draw.high + 1);
        draw.list_ops();
        draw.finish(0, draw.ops->size());
        return;
    }
    SharedRecording shared{draw};
    shared.vertex_tasks = tasks_of(size_t{draw.high - draw.low} + 1, kVerticesPerTask);
    uint32_t tasks = shared.vertex_tasks;
    if (draw.type == PrimitiveType::triangle_list) {
        // Which triangles make quads decides which come next: whether each one makes one with
        // the next is worked out for all of them first, and read in order.
        pairs.resize(draw.count);
        if (quads.size() < draw.count)
            quads.resize(draw.count);
        draw.pairs = pairs.data();
        draw.quads = quads.data();
        shared.pairing = true;
        tasks += tasks_of(draw.count, kTrianglesPerTask);
    } else {
        // The primitives of the other kinds follow from the vertex numbers alone.
        draw.list_ops();
        tasks += tasks_of(draw.ops->size(), kOpsPerTask);
    }
    // The flush that draws the recorded work follows: the workers stay awake for it.
    pool.run(tasks, run_recording_task, &shared, UINT32_MAX, true);
    if (!shared.pairing)
        return;
    draw.list_ops();
    // What the quads left: their lone triangles.
    if (draw.unfinished < kOpsPerTask)
        draw.finish(0, draw.ops->size());
    else
        pool.run(tasks_of(draw.ops->size(), kOpsPerTask), run_finishing_task, &draw, UINT32_MAX, true);
}

// What recording a draw keeps between calls on its thread, so that it allocates
// nothing once the buffers have grown to the largest draw seen.
struct DrawScratch {
    std::vector<uint32_t> order;
    std::vector<uint8_t> used;
    std::vector<uint8_t> pairs;
    std::vector<Op> quads;
};

bool record_draw_locked(Frame& frame, const Targets& targets, const RasterState& state, PrimitiveType type,
                        const VertexData& vertices, const IndexData& indices, int32_t base_vertex, uint32_t first,
                        uint32_t count)
{
    const Layout layout = parse_layout(vertices.fvf);
    if (!layout.ok || vertices.bytes == nullptr || vertices.stride < layout.size || vertices.size < layout.size)
        return false;
    const uint64_t vertex_count = (vertices.size - layout.size) / vertices.stride + 1;
    const uint32_t needed = primitive_vertex_count(type, count);
    if (needed == 0)
        return count == 0;
    // The drawing threads will record the draw's primitives: they wake while the vertex numbers
    // are read.
    if (shared_recording(count))
        RenderPool::instance().wake_up();

    thread_local DrawScratch scratch;
    // The vertex numbers the draw reads, in order.
    std::vector<uint32_t>& order = scratch.order;
    order.resize(needed);
    bool any_invalid = false;
    if (indices.bytes != nullptr) {
        const size_t size = indices.wide ? 4 : 2;
        if ((uint64_t{first} + needed) * size > indices.size)
            return false;
        for (uint32_t i = 0; i < needed; ++i) {
            const uint8_t* p = indices.bytes + (size_t{first} + i) * size;
            uint32_t index;
            if (indices.wide) {
                std::memcpy(&index, p, 4);
            } else {
                uint16_t narrow;
                std::memcpy(&narrow, p, 2);
                index = narrow;
            }
            const int64_t vertex = int64_t{base_vertex} + index;
            if (vertex < 0 || static_cast<uint64_t>(vertex) >= vertex_count) {
                order[i] = UINT32_MAX;
                any_invalid = true;
            } else {
                order[i] = static_cast<uint32_t>(vertex);
            }
        }
    } else {
        if (uint64_t{first} + needed > vertex_count)
            return false;
        for (uint32_t i = 0; i < needed; ++i)
            order[i] = first + i;
    }

    if (type == PrimitiveType::line_list || type == PrimitiveType::line_strip)
        return true;

    Item& item = frame.next();
    item.kind = Item::draw;
    item.targets = targets;
    item.state = state;
    for (uint32_t i = 0; i < max_texture_stages; ++i) {
        if (state.textures[i] != nullptr) {
            item.views[i] = *state.textures[i];
            item.state.textures[i] = &item.views[i];
        }
    }
    item.layout = layout;
    DrawSetup& setup = item.setup;
    setup_draw(setup, item.targets, item.state);
    if (!setup.drawable)
        return true;
    if (type == PrimitiveType::triangle_list && indices.bytes == nullptr)
        join_repeated_corners(order.data(), count, vertices, layout.size);
    uint32_t low = UINT32_MAX, high = 0;
    for (uint32_t v : order) {
        if (v != UINT32_MAX) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    if (low > high)
        return true;
    // Only the vertices the primitives read are transformed.
    std::vector<uint8_t>& used = scratch.used;
    used.assign(size_t{high - low} + 1, 0);
    for (uint32_t v : order) {
        if (v != UINT32_MAX)
            used[v - low] = 1;
    }
    if (item.processed.size() < used.size())
        item.processed.resize(used.size());

    Recording draw{setup, item.state, item.layout, vertices, Processed{setup, item.processed, low}, type};
    draw.order = order.data();
    draw.count = count;
    draw.any_invalid = any_invalid;
    draw.low = low;
    draw.high = high;
    draw.used = used.data();
    draw.processed = item.processed.data();
    draw.ops = &item.ops;
    record_ops(draw, scratch.pairs, scratch.quads);
    const std::vector<Op>& ops = item.ops;
    if (ops.empty())
        return true;

    // Vertices are not read again: the transformed ones are kept.
    item.vertices = {nullptr, 0, vertices.stride, vertices.fvf};
    item.first = low;
    int64_t low_row = INT64_MAX, high_row = INT64_MIN, low_column = INT64_MAX, high_column = INT64_MIN;
    for (const Op& op : ops) {
        low_row = std::min(low_row, op.y0);
        high_row = std::max(high_row, op.y1);
        low_column = std::min(low_column, op.x0);
        high_column = std::max(high_column, op.x1);
    }
    const int64_t top = setup.scissor_y0;
    const int64_t bottom = setup.scissor_y1;
    item.y0 = std::max(low_row, top);
    item.y1 = std::min(high_row, bottom);
    item.x0 = std::max<int64_t>(low_column, setup.scissor_x0);
    item.x1 = std::min<int64_t>(high_column, setup.scissor_x1);
    if (item.y0 >= item.y1 || item.x0 >= item.x1)
        return true;
    item.pixels = 0.0;
    for (const Op& op : ops) {
        const double rows = static_cast<double>(std::min(op.y1, bottom) - std::max(op.y0, top));
        if (rows > 0)
            item.pixels += rows * std::min<double>(rows, static_cast<double>(setup.scissor_x1 - setup.scissor_x0));
    }
    add_targets(item);
    for (uint32_t i = 0; i < max_texture_stages; ++i) {
        const TextureView* view = item.state.textures[i];
        if (view == nullptr)
            continue;
        for (uint32_t level = 0; level < std::min(view->level_count, max_levels); ++level) {
            const LevelView& l = view->levels[level];
            item.reads.push_back(
                span_of(l.pixels, l.pitch, l.height, uint64_t{l.width} * std::max(1u, bytes_per_pixel(view->format))));
        }
    }
    commit(frame);
    // What the flush draws with is known once the work that writes the textures is drawn.
    reread_texture_colors(setup);
    // After the commit, which draws first the recorded work on what the item reads: the
    // contents of its textures are then known.
    hash_draw(frame, item);
    return true;
}

} // namespace

bool record_draw(const Targets& targets, const RasterState& state, PrimitiveType type, const VertexData& vertices,
                 const IndexData& indices, int32_t base_vertex, uint32_t first, uint32_t count)
{
    Frame& frame = recorded();
    std::lock_guard lock(frame.mutex);
    return record_draw_locked(frame, targets, state, type, vertices, indices, base_vertex, first, count);
}

bool draw(const Targets& targets, const RasterState& state, PrimitiveType type, const VertexData& vertices,
          const IndexData& indices, int32_t base_vertex, uint32_t first, uint32_t count)
{
    Frame& frame = recorded();
    std::lock_guard lock(frame.mutex);
    const bool drawn = record_draw_locked(frame, targets, state, type, vertices, indices, base_vertex, first, count);
    flush_locked(frame);
    return drawn;
}

namespace detail {

void clear_part(const Targets& targets, const Rect& area, uint32_t flags, uint32_t argb, float z)
{
    auto cut = [&](uint32_t width, uint32_t height, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) {
        x0 = std::max<int32_t>(area.left, 0);
        y0 = std::max<int32_t>(area.top, 0);
        x1 = static_cast<int32_t>(std::min<int64_t>(area.right, width));
        y1 = static_cast<int32_t>(std::min<int64_t>(area.bottom, height));
        return x0 < x1 && y0 < y1;
    };
    int32_t x0, y0, x1, y1;
    const ColorView& color = targets.color;
    if ((flags & clear_flags::target) && color.pixels != nullptr && is_color_format(color.format)
        && valid_samples(color.samples) && cut(color.width, color.height, x0, y0, x1, y1)) {
        const uint32_t bytes = bytes_per_pixel(color.format);
        // Each pixel's samples lie side by side: a row of samples is cleared as a row.
        x0 *= static_cast<int32_t>(color.samples);
        x1 *= static_cast<int32_t>(color.samples);
        uint8_t pixel[4] = {};
        encode_color(color.format, argb, pixel);
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* row = color.pixels + static_cast<ptrdiff_t>(y) * color.pitch + static_cast<ptrdiff_t>(x0) * bytes;
            if (bytes == 4) {
                uint32_t word;
                std::memcpy(&word, pixel, 4);
                for (int32_t x = x0; x < x1; ++x, row += 4)
                    std::memcpy(row, &word, 4);
            } else {
                for (int32_t x = x0; x < x1; ++x, row += bytes)
                    std::memcpy(row, pixel, bytes);
            }
        }
    }
    const DepthView& depth = targets.depth;
    if ((flags & clear_flags::zbuffer) && depth.depth != nullptr && valid_samples(depth.samples)
        && cut(depth.width, depth.height, x0, y0, x1, y1)) {
        const size_t samples = depth.samples;
        for (int32_t y = y0; y < y1; ++y)
            std::fill(depth.depth + static_cast<size_t>(y) * depth.pitch + x0 * samples,
                      depth.depth + static_cast<size_t>(y) * depth.pitch + x1 * samples, z);
    }
}

} // namespace detail

void record_clear(const Targets& targets, const Rect& area, uint32_t flags, uint32_t argb, float z)
{
    Frame& frame = recorded();
    std::lock_guard lock(frame.mutex);
    Item& item = frame.next();
    item.kind = Item::clear;
    item.targets = {};
    int64_t height = 0, width = 0;
    if ((flags & clear_flags::target) && targets.color.pixels != nullptr) {
        item.targets.color = targets.color;
        height = std::max<int64_t>(height, targets.color.height);
        width = std::max<int64_t>(width, targets.color.width);
    }
    if ((flags & clear_flags::zbuffer) && targets.depth.depth != nullptr) {
        item.targets.depth = targets.depth;
        height = std::max<int64_t>(height, targets.depth.height);
        width = std::max<int64_t>(width, targets.depth.width);
    }
    item.area = area;
    item.flags = flags;
    item.argb = argb;
    item.z = z;
    item.y0 = std::max<int64_t>(area.top, 0);
    item.y1 = std::min<int64_t>(area.bottom, height);
    item.x0 = std::max<int64_t>(area.left, 0);
    item.x1 = std::min<int64_t>(area.right, width);
    const int64_t columns = item.x1 - item.x0;
    if (item.y0 >= item.y1 || columns <= 0)
        return;
    // Clearing costs a fraction of drawing a pixel.
    const int64_t samples = std::max(targets.color.samples, targets.depth.samples);
    item.pixels = static_cast<double>((item.y1 - item.y0) * columns * samples) / 16.0;
    add_targets(item);
    // A depth view that holds z everywhere already is not written again (a frame's clear would
    // write all of it, as much memory traffic as the colours); the clear hashes alike either
    // way, as what it leaves does not depend on what the depth held.
    const bool depth_holds_z = item.targets.depth.uniform
                               && std::bit_cast<uint32_t>(item.targets.depth.uniform_value) == std::bit_cast<uint32_t>(z);
    item.targets.depth.uniform = false;
    item.targets.depth.uniform_value = 1.0f;
    hash_clear(item);
    if (depth_holds_z)
        item.flags &= ~clear_flags::zbuffer;
    commit(frame);
}

void clear(const Targets& targets, const Rect& area, uint32_t flags, uint32_t argb, float z)
{
    record_clear(targets, area, flags, argb, z);
    flush();
}

} // namespace platform::gfx::raster
