/*
 * Fills and draws Direct3D vertex, index and point buffers for the renderer. Each update first
 * checks the caller's arrays. It then creates or reuses a device buffer, locks it whole, writes
 * interleaved vertices through VertexWriter (or 16-bit indices) and unlocks. A failed creation or
 * lock throws Gluck with operational_ left false, so the next update rebuilds the buffer. The
 * plain vertex and point draws bind the buffer as stream 0 and switch the device's vertex format
 * with FormatSwitch when it differs from the renderer's normal_texture format; morph draws also
 * bind a second buffer as stream 1. Device loss releases the default-pool buffers, and drop
 * releases any buffer.
 */
#include "vadu/lib3d/hard/directx8/buffers.h"

#include <algorithm>
#include <cstring>

#include "vadu/exception.h"
#include "vadu/lib3d/hard/directx8/hardware_detail.h"
#include "vadu/log.h"

namespace vadu::lib3d::hard::directx8 {

namespace gfx = platform::gfx;

namespace {

// Function names given to Gluck so that a thrown failure shows which update raised it.
constexpr const char* vertex_update_function = "vadu::lib3d::hard::directx8::VertexBuffer::update";
constexpr const char* index_update_function = "vadu::lib3d::hard::directx8::IndexBuffer::update";
constexpr const char* point_update_function = "vadu::lib3d::hard::directx8::PointBuffer::update";

// Writes vertex fields one after the other into locked buffer memory.
class VertexWriter {
public:
    // at must point into locked memory with room for every field that will be written; the writer
    // never checks bounds.
    explicit VertexWriter(uint8_t* at) : at_(at) {}

    void put(float value)
    {
        // Copies the bytes, so the store needs neither float alignment nor a cast of the byte
        // pointer.
        std::memcpy(at_, &value, sizeof(value));
        at_ += sizeof(value);
    }
    // Reads values[first] through values[first + count - 1]; each caller has checked the array's
    // size against the vertex count beforehand.
    void put(const FloatArray& values, size_t first, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            put(values[first + i]);
    }
    void put_bytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
    {
        *at_++ = b0;
        *at_++ = b1;
        *at_++ = b2;
        *at_++ = b3;
    }
    void put_word(uint32_t word)
    {
        // Least significant byte first: for example 0x11223344 is written as 44, 33, 22, 11.
        put_bytes(static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                  static_cast<uint8_t>(word >> 24));
    }

private:
    // Moves past each field as it is written, so successive calls lay the fields out back to back.
    uint8_t* at_;
};

// A colour channel from 0..1 to 0..255, rounded (halves up); out-of-range values (and
// NaN) clamp. Between 0 and 255, adding the float just below a half and truncating rounds
// as std::lround does, without a call into the library: every vertex of every particle
// has four of these.
uint8_t rounded_channel(float value)
{
    const float scaled = value * 255.0f;
    // Catches negatives, zero and NaN at once, since every comparison with NaN is false.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    // For example 0.5 gives 127.5, and 127.5 + 0.49999997 rounds to 128.0 in float, so the result
    // is 128; 0.2 gives 51.0, which stays 51.
    return static_cast<uint8_t>(static_cast<int>(scaled + 0.49999997f));
}

// The whole buffer locked for writing; a failed lock leaves the owner not operational.
template <class Buffer>
uint8_t* lock_all(Buffer& buffer, bool& operational, const char* function, const char* failure)
{
    void* data = nullptr;
    // Offset 0 and size 0 lock the entire buffer.
    if (gfx::failed(buffer.lock(0, 0, &data, 0))) {
        // Cleared before throwing, so the owner's next update recreates the buffer instead of
        // reusing it.
        operational = false;
        throw Gluck(function, failure);
    }
    return static_cast<uint8_t*>(data);
}

// Vertex i's normal when the normals are given, else one facing +z.
void write_normal(VertexWriter& writer, const FloatArray& normals, size_t i, bool given)
{
    if (given) {
        // Normals are three floats per vertex, so vertex i's normal starts at i * 3.
        writer.put(normals, i * 3, 3);
        return;
    }
    writer.put(0.0f);
    writer.put(0.0f);
    writer.put(1.0f);
}

// Vertex i's colour (four floats) when the colours are given, else opaque white; stored
// blue, green, red, alpha.
void write_colour(VertexWriter& writer, const FloatArray& colours, size_t i, bool given)
{
    if (!given) {
        writer.put_bytes(255, 255, 255, 255);
        return;
    }
    // Input colours are four floats per vertex in red, green, blue, alpha order, starting at i *
    // 4.
    const float* colour = &colours[i * 4];
    writer.put_bytes(rounded_channel(colour[2]), rounded_channel(colour[1]), rounded_channel(colour[0]),
                     rounded_channel(colour[3]));
}

// Vertex i's texture coordinates when they are given, else 0, 0.
void write_coordinates(VertexWriter& writer, const FloatArray& coordinates, size_t i, bool given)
{
    if (given) {
        writer.put(coordinates, i * 2, 2);
        return;
    }
    writer.put(0.0f);
    writer.put(0.0f);
}

// Sets the buffer's vertex format for one draw when it is not the renderer's, and puts
// the renderer's back afterwards.
class FormatSwitch {
public:
    // changed_ records whether the device's format was touched, so the destructor puts the
    // renderer's format back only then, on every return path of the draw.
    FormatSwitch(gfx::Device& device, uint32_t fvf) : device_(device), changed_(fvf != vertex_format::normal_texture)
    {
        if (changed_)
            device_.set_fvf(fvf);
    }
    ~FormatSwitch()
    {
        if (changed_)
            device_.set_fvf(vertex_format::normal_texture);
    }
    // Copies are deleted because each one would restore the format a second time.
    FormatSwitch(const FormatSwitch&) = delete;
    FormatSwitch& operator=(const FormatSwitch&) = delete;

    bool changed() const noexcept { return changed_; }

private:
    gfx::Device& device_;
    bool changed_;
};

} // namespace

// --- vertex buffer ----------------------------------------------------------------------

VertexBuffer::VertexBuffer(ResourceOwner& owner, bool dynamic) : ResourceRegistration(owner), dynamic_(dynamic) {}

VertexBuffer::~VertexBuffer()
{
    release_object(buffer_);
}

// Returns locked memory for count vertices of stride bytes, or nullptr when count is 0; after a
// non-null result the caller writes the vertices and must call end_update. With exact set, the
// existing buffer is kept only when both the count and the byte size match exactly.
uint8_t* VertexBuffer::begin_update(uint32_t count, uint32_t fvf, uint32_t stride, bool exact)
{
    // An empty update drops the device buffer but records the format; with count_ at 0, later
    // draws return early.
    if (count == 0) {
        release_object(buffer_);
        count_ = 0;
        fvf_ = fvf;
        stride_ = stride;
        operational_ = true;
        return nullptr;
    }
    // Computed in 64 bits so count * stride cannot wrap: for example 100 vertices at a 36-byte
    // stride need 3600 bytes.
    const uint64_t bytes = uint64_t{count} * stride;
    // Without exact, a larger buffer of the same format is reused for fewer vertices: a 4000-byte
    // buffer takes those 3600 bytes.
    const bool fits = buffer_ && buffer_->fvf() == fvf && buffer_->size() >= bytes
        && (!exact || (count == count_ && buffer_->size() == bytes));
    if (!operational_ || !fits) {
        // The state is cleared before creation, so a throw leaves no stale count behind.
        operational_ = false;
        count_ = 0;
        release_object(buffer_);
        gfx::Device* target = device();
        // Dynamic buffers go in the default pool, which on_device_lost releases; the others go in
        // the managed pool.
        const gfx::Pool pool = dynamic_ ? gfx::Pool::default_pool : gfx::Pool::managed;
        // The byte size passed to the device is 32 bits, so larger requests fail here.
        if (!target || bytes > UINT32_MAX
            || gfx::failed(target->create_vertex_buffer(static_cast<uint32_t>(bytes), gfx::usage::write_only, fvf,
                                                        pool, &buffer_, nullptr))) {
            buffer_ = nullptr;
            throw Gluck(vertex_update_function, "create_internal_vertex_buffer() failed");
        }
    }
    // count_, fvf_ and stride_ change only once the lock has succeeded.
    uint8_t* data = lock_all(*buffer_, operational_, vertex_update_function, "vertex_buffer->Lock() failed");
    count_ = count;
    fvf_ = fvf;
    stride_ = stride;
    return data;
}

void VertexBuffer::end_update()
{
    // Precondition: the preceding begin_update returned non-null memory.
    buffer_->unlock();
    operational_ = true;
}

// Each vertex gets an xyz position, opaque white and two texture coordinates. Mismatched sizes
// return false; while the hardware is down the call returns true having written nothing, and the
// buffer is marked for a rebuild.
bool VertexBuffer::update(const FloatArray& positions, const FloatArray& texture_coordinates)
{
    // Marking the buffer not operational makes the first update after recovery recreate it.
    if (!hardware_operational()) {
        operational_ = false;
        return true;
    }
    if (positions.size() % 3 != 0)
        return false;
    const size_t count = positions.size() / 3;
    // For example 9 position floats give 3 vertices, which need exactly 6 coordinates.
    if (texture_coordinates.size() != count * 2 || count > UINT32_MAX)
        return false;
    uint8_t* data = begin_update(static_cast<uint32_t>(count), vertex_format::colour_texture,
                                 vertex_format::colour_texture_stride, false);
    // A null result means zero vertices: the buffer has been released and there is nothing to
    // unlock.
    if (!data)
        return true;
    VertexWriter writer(data);
    for (size_t i = 0; i < count; ++i) {
        writer.put(positions, i * 3, 3);
        writer.put_bytes(255, 255, 255, 255);
        writer.put(texture_coordinates, i * 2, 2);
    }
    end_update();
    return true;
}

// Empty normals select the format without normals. Normals, colours or coordinates of the wrong
// size are not rejected: they are replaced per vertex by +z, opaque white or 0, 0.
bool VertexBuffer::update(const FloatArray& positions, const FloatArray& normals, const FloatArray& colours,
                          const FloatArray& texture_coordinates)
{
    if (!hardware_operational()) {
        operational_ = false;
        return true;
    }
    if (positions.size() % 3 != 0 || positions.size() / 3 > UINT32_MAX)
        return false;
    const size_t count = positions.size() / 3;
    const bool with_normals = !normals.empty();
    const bool copy_normals = normals.size() == positions.size();
    const bool copy_colours = colours.size() == count * 4;
    const bool copy_coordinates = texture_coordinates.size() == count * 2;
    uint8_t* data = with_normals
        ? begin_update(static_cast<uint32_t>(count), vertex_format::normal_colour_texture,
                       vertex_format::normal_colour_texture_stride, false)
        : begin_update(static_cast<uint32_t>(count), vertex_format::colour_texture,
                       vertex_format::colour_texture_stride, false);
    if (!data)
        return true;
    VertexWriter writer(data);
    for (size_t i = 0; i < count; ++i) {
        writer.put(positions, i * 3, 3);
        if (with_normals)
            write_normal(writer, normals, i, copy_normals);
        write_colour(writer, colours, i, copy_colours);
        write_coordinates(writer, texture_coordinates, i, copy_coordinates);
    }
    end_update();
    return true;
}

bool VertexBuffer::update(const FloatArray& positions, const FloatArray& normals, const FloatArray& colours,
                          const FloatArray& texture_coordinates, const FloatArray& second_texture_coordinates)
{
    if (!hardware_operational()) {
        operational_ = false;
        return true;
    }
    if (positions.size() % 3 != 0 || positions.size() / 3 > UINT32_MAX)
        return false;
    const size_t count = positions.size() / 3;
    const bool with_normals = !normals.empty();
    const bool with_colours = !colours.empty();
    const bool with_second = !second_texture_coordinates.empty();
    // The format's fields follow from which arrays are non-empty: there are two texture sets when
    // second coordinates are given, otherwise one.
    uint32_t fvf = gfx::fvf::xyz | (with_second ? gfx::fvf::tex2 : gfx::fvf::tex1);
    // 12 bytes of position, then 8 bytes per texture set; for example normals, colours and one set
    // give 12 + 8 + 12 + 4 = 36.
    uint32_t stride = 12 + (with_second ? 16 : 8);
    if (with_normals) {
        fvf |= gfx::fvf::normal;
        stride += 12;
    }
    if (with_colours) {
        fvf |= gfx::fvf::diffuse;
        stride += 4;
    }
    const bool copy_normals = normals.size() == positions.size();
    const bool copy_colours = colours.size() == count * 4;
    const bool copy_first = texture_coordinates.size() == count * 2;
    const bool copy_second = second_texture_coordinates.size() == count * 2;
    uint8_t* data = begin_update(static_cast<uint32_t>(count), fvf, stride, false);
    if (!data)
        return true;
    VertexWriter writer(data);
    // The order of writes must match the format's layout: position, normal, diffuse, then the
    // texture sets.
    for (size_t i = 0; i < count; ++i) {
        writer.put(positions, i * 3, 3);
        if (with_normals)
            write_normal(writer, normals, i, copy_normals);
        if (with_colours)
            write_colour(writer, colours, i, copy_colours);
        write_coordinates(writer, texture_coordinates, i, copy_first);
        if (with_second)
            write_coordinates(writer, second_texture_coordinates, i, copy_second);
    }
    end_update();
    return true;
}

bool VertexBuffer::update(const FloatArray& positions, const FloatArray& normals,
                          const FloatArray& texture_coordinates, const FurtherArrays& further)
{
    if (!hardware_operational()) {
        operational_ = false;
        return true;
    }
    if (positions.size() % 3 != 0 || positions.size() / 3 > UINT32_MAX)
        return false;
    const size_t count = positions.size() / 3;
    const bool all_further = std::all_of(further.begin(), further.end(), [count](const FloatArray* array) {
        return array && array->size() == count;
    });
    if (count != 0 && all_further)
        return false;
    const bool copy_normals = normals.size() == positions.size();
    const bool copy_coordinates = texture_coordinates.size() == count * 2;
    // This always uses the renderer's own format, so FormatSwitch leaves the device alone; exact
    // makes the buffer be recreated whenever the vertex count changes.
    uint8_t* data = begin_update(static_cast<uint32_t>(count), vertex_format::normal_texture,
                                 vertex_format::normal_texture_stride, true);
    if (!data)
        return true;
    VertexWriter writer(data);
    for (size_t i = 0; i < count; ++i) {
        writer.put(positions, i * 3, 3);
        write_normal(writer, normals, i, copy_normals);
        write_coordinates(writer, texture_coordinates, i, copy_coordinates);
    }
    end_update();
    return true;
}

bool VertexBuffer::overflows(uint32_t first_vertex, uint32_t primitive_count) const
{
    // A triangle list uses three vertices per primitive. With 9 vertices, starting at 3, two
    // triangles reach 9 and fit, while three reach 12 and overflow. The sum is taken in 64 bits so
    // it cannot wrap.
    if (uint64_t{first_vertex} + uint64_t{primitive_count} * 3 <= count_)
        return false;
    logs::note("Vertex buffer overflow - ", primitive_count, " primitives at position ", first_vertex,
               " while the total number of vertices is ", count_, "\n");
    return true;
}

bool VertexBuffer::same_topology(const VertexBuffer& other) const
{
    // Morph pairs are compared by vertex count only.
    if (count_ == other.count_)
        return true;
    logs::note("Topology of the morph buffers differ:  ", count_, " : ", other.count_, " vertices\n");
    return false;
}

bool VertexBuffer::draw(uint32_t first_vertex, uint32_t primitive_count)
{
    // Returns true having drawn nothing when the buffer is empty or the hardware is down; false is
    // kept for an overflow or a failed draw call.
    if (count_ == 0 || !hardware_operational())
        return true;
    if (overflows(first_vertex, primitive_count))
        return false;
    if (!buffer_ || primitive_count == 0)
        return true;
    gfx::Device& target = *device();
    const FormatSwitch format(target, fvf_);
    // Vertices without normals, or a scene without lights, are drawn unlit; the
    // renderer's lighting state is given back afterwards.
    const bool unlit = format.changed() && (!(fvf_ & gfx::fvf::normal) || !get_owner()->has_lights());
    uint32_t lighting = 1;
    if (unlit) {
        // The current state is saved so that the lighting value is put back after the draw.
        target.get_render_state(gfx::RenderState::lighting, &lighting);
        target.set_render_state(gfx::RenderState::lighting, 0);
    }
    target.set_stream_source(0, buffer_, 0, stride_);
    const gfx::Result result = target.draw_primitive(gfx::PrimitiveType::triangle_list, first_vertex, primitive_count);
    if (unlit)
        target.set_render_state(gfx::RenderState::lighting, lighting);
    return gfx::succeeded(result);
}

bool VertexBuffer::render(hard::IndexBuffer& indices, uint32_t start_index, uint32_t primitive_count,
                          uint32_t first_vertex, uint32_t vertex_count)
{
    if (count_ == 0 || !hardware_operational() || !buffer_)
        return true;
    gfx::Device& target = *device();
    const FormatSwitch format(target, fvf_);
    target.set_stream_source(0, buffer_, 0, stride_);
    // format stays alive until the indexed draw returns, so the switched vertex format is in force
    // for it.
    return indices.draw(start_index, primitive_count, first_vertex, vertex_count);
}

bool VertexBuffer::draw_morph(hard::VertexBuffer& other, uint32_t first_vertex, uint32_t primitive_count)
{
    if (!hardware_operational())
        return true;
    // other must be this back end's buffer type; anything else fails the morph.
    auto* second = dynamic_cast<VertexBuffer*>(&other);
    // Topology is checked before the empty case, so mismatched counts report false even when both
    // buffers are empty.
    if (!second || !same_topology(*second))
        return false;
    if (count_ == 0)
        return true;
    if (overflows(first_vertex, primitive_count))
        return false;
    if (!buffer_ || !second->buffer_ || primitive_count == 0)
        return true;
    gfx::Device& target = *device();
    target.set_stream_source(0, buffer_, 0, stride_);
    // The second buffer is bound with its own stride.
    target.set_stream_source(1, second->buffer_, 0, second->stride_);
    return gfx::succeeded(target.draw_primitive(gfx::PrimitiveType::triangle_list, first_vertex, primitive_count));
}

bool VertexBuffer::render_morph(hard::VertexBuffer& other, hard::IndexBuffer& indices, uint32_t start_index,
                                uint32_t primitive_count, uint32_t first_vertex, uint32_t vertex_count)
{
    if (!hardware_operational())
        return true;
    auto* second = dynamic_cast<VertexBuffer*>(&other);
    if (!second || !same_topology(*second))
        return false;
    if (count_ == 0 || !buffer_ || !second->buffer_)
        return true;
    gfx::Device& target = *device();
    target.set_stream_source(0, buffer_, 0, stride_);
    target.set_stream_source(1, second->buffer_, 0, second->stride_);
    return indices.draw(start_index, primitive_count, first_vertex, vertex_count);
}

void VertexBuffer::on_device_lost()
{
    // Only dynamic buffers sit in the default pool, so only they are released; managed buffers are
    // kept.
    if (dynamic_) {
        release_object(buffer_);
        operational_ = false;
    }
}

void VertexBuffer::drop()
{
    release_object(buffer_);
    operational_ = false;
}

// --- index buffer -----------------------------------------------------------------------

IndexBuffer::IndexBuffer(ResourceOwner& owner, uint32_t max_vertex_index)
    : ResourceRegistration(owner), max_vertex_index_(max_vertex_index)
{
}

IndexBuffer::~IndexBuffer()
{
    release_object(buffer_);
}

// A max_vertex_index_ of 0 means no device limit was given. For example, 0 gives 65535, 1000000 is
// capped at 65535 and 40000 stays 40000.
uint32_t IndexBuffer::get_index_limit() const noexcept
{
    constexpr uint32_t largest_16_bit = 0xFFFF;
    return max_vertex_index_ == 0 ? largest_16_bit : std::min(max_vertex_index_, largest_16_bit);
}

bool IndexBuffer::update(const uint32_t* indices, uint32_t count)
{
    if (!hardware_operational()) {
        operational_ = false;
        return true;
    }
    if (count != 0 && !indices)
        return false;
    const uint32_t limit = get_index_limit();
    // Every index is checked before anything is released, so a rejected update leaves the old
    // buffer and count intact.
    for (uint32_t i = 0; i < count; ++i) {
        if (indices[i] > limit) {
            logs::note("Index buffer: index ", indices[i], " at position ", i, " is above the largest vertex index ",
                       limit, "\n");
            return false;
        }
    }
    if (count == 0) {
        release_object(buffer_);
        count_ = 0;
        operational_ = true;
        return true;
    }
    // The buffer is recreated only when the count changes; the same count reuses it.
    if (!operational_ || !buffer_ || count != count_) {
        operational_ = false;
        count_ = 0;
        release_object(buffer_);
        gfx::Device* target = device();
        // The guard keeps count * 2 bytes within 32 bits.
        if (!target || count > UINT32_MAX / 2
            || gfx::failed(target->create_index_buffer(count * 2, gfx::usage::write_only, gfx::Format::index16,
                                                       gfx::Pool::managed, &buffer_, nullptr))) {
            buffer_ = nullptr;
            throw Gluck(index_update_function, "hardware->get_device()->CreateIndexBuffer() failed");
        }
        count_ = count;
    }
    uint8_t* data = lock_all(*buffer_, operational_, index_update_function, "index_buffer->Lock() failed");
    for (uint32_t i = 0; i < count; ++i) {
        // The narrowing is exact because every index was checked against a limit of at most 65535.
        const auto index = static_cast<uint16_t>(indices[i]);
        std::memcpy(data + size_t{i} * 2, &index, sizeof(index));
    }
    buffer_->unlock();
    operational_ = true;
    return true;
}

bool IndexBuffer::draw(uint32_t start_index, uint32_t primitive_count, uint32_t min_vertex_index,
                       uint32_t vertex_count)
{
    if (!hardware_operational() || !buffer_ || primitive_count == 0)
        return true;
    gfx::Device& target = *device();
    target.set_indices(buffer_);
    // The base vertex is 0; min_vertex_index and vertex_count pass through from the vertex
    // buffer's render.
    return gfx::succeeded(target.draw_indexed_primitive(gfx::PrimitiveType::triangle_list, 0, min_vertex_index,
                                                        vertex_count, start_index, primitive_count));
}

// Index buffers live in the managed pool, so device loss needs no action.
void IndexBuffer::on_device_lost() {}

void IndexBuffer::drop()
{
    release_object(buffer_);
    operational_ = false;
}

// --- point buffer -----------------------------------------------------------------------

PointBuffer::PointBuffer(ResourceOwner& owner) : ResourceRegistration(owner) {}

PointBuffer::~PointBuffer()
{
    release_object(buffer_);
}

bool PointBuffer::update(const FloatArray& positions, const FloatArray& colours, const FloatArray& sizes)
{
    if (!hardware_operational()) {
        operational_ = false;
        return true;
    }
    // spare is headroom: the buffer holds 100 points more than the request, so slightly larger
    // later updates reuse it.
    constexpr uint32_t spare = 100;
    // This bounds count so that (count + spare) * point_stride still fits in the 32-bit size
    // passed to the device.
    if (positions.size() % 3 != 0 || positions.size() / 3 > UINT32_MAX / vertex_format::point_stride - spare)
        return false;
    const size_t count = positions.size() / 3;
    if (colours.size() != count * 4 || sizes.size() != count)
        return false;
    // An empty update keeps the device buffer; only the count drops to 0.
    if (count == 0) {
        count_ = 0;
        operational_ = true;
        return true;
    }
    // Recreated only when too small: for example a capacity of 150 takes any later update of up to
    // 150 points.
    if (!operational_ || !buffer_ || capacity_ < count) {
        operational_ = false;
        count_ = 0;
        capacity_ = 0;
        release_object(buffer_);
        gfx::Device* target = device();
        const uint32_t capacity = static_cast<uint32_t>(count) + spare;
        uint32_t usage = gfx::usage::write_only | gfx::usage::points;
        // Without hardware vertex shaders the buffer is also flagged not to be clipped.
        if (!get_owner()->has_hardware_vertex_shaders())
            usage |= gfx::usage::do_not_clip;
        if (!target
            || gfx::failed(target->create_vertex_buffer(capacity * vertex_format::point_stride, usage,
                                                        vertex_format::point, gfx::Pool::default_pool, &buffer_,
                                                        nullptr))) {
            buffer_ = nullptr;
            throw Gluck(point_update_function, "create_internal_vertex_buffer() failed");
        }
        capacity_ = capacity;
    }
    uint8_t* data = lock_all(*buffer_, operational_, point_update_function, "vertex_buffer->Lock() failed");
    VertexWriter writer(data);
    for (size_t i = 0; i < count; ++i) {
        // Each point is written as position, then size, then one packed colour word.
        writer.put(positions, i * 3, 3);
        writer.put(sizes[i]);
        const float* colour = &colours[i * 4];
        writer.put_word(detail::pack_colour(colour[0], colour[1], colour[2], colour[3]));
    }
    buffer_->unlock();
    // The count is set only after the data is written and unlocked.
    count_ = static_cast<uint32_t>(count);
    operational_ = true;
    return true;
}

bool PointBuffer::draw(uint32_t first_point, uint32_t count)
{
    if (count_ == 0 || !hardware_operational() || !buffer_ || count == 0)
        return true;
    // Computed in 64 bits, so first_point + count cannot wrap past the check.
    if (uint64_t{first_point} + count > count_) {
        logs::note("Point buffer overflow - ", count, " points at position ", first_point,
                   " while the total number of points is ", count_, "\n");
        return false;
    }
    gfx::Device& target = *device();
    const FormatSwitch format(target, vertex_format::point);
    target.set_stream_source(0, buffer_, 0, vertex_format::point_stride);
    return gfx::succeeded(target.draw_primitive(gfx::PrimitiveType::point_list, first_point, count));
}

void PointBuffer::on_device_lost()
{
    // Point buffers sit in the default pool, so device loss releases them and resets count and
    // capacity.
    release_object(buffer_);
    operational_ = false;
    count_ = 0;
    capacity_ = 0;
}

void PointBuffer::drop()
{
    // count_ is kept, but with buffer_ null draw returns early until an update recreates the
    // buffer.
    release_object(buffer_);
    operational_ = false;
    capacity_ = 0;
}

} // namespace vadu::lib3d::hard::directx8
