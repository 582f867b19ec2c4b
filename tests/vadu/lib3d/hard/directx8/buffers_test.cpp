/*
 * Checks the Direct3D 8 vertex, index and point buffer wrappers against the test device that the
 * ResourceTest fixture's owner provides. Each test fills a buffer through one of its update
 * overloads. It then reads back the bytes the device buffer holds, at offsets worked out from the
 * stride, to check the layout, the defaults for arrays of the wrong size, the colour conversion,
 * and whether the device buffer is reused or made anew. Later tests draw inside begin_scene and
 * compare the recorded draw calls and device state. They also switch the owner's operational flag,
 * simulate device loss and script call failures to see how each buffer recovers.
 */
#include "vadu/lib3d/hard/directx8/buffers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "test_owner.h"

namespace directx8_test {
namespace {

using vadu::lib3d::hard::FloatArray;

// Copies the four bytes with memcpy rather than casting the pointer, because a field at an offset
// such as 12 or 28 inside the raw buffer need not be aligned for a float.
float float_at(const uint8_t* data, size_t offset)
{
    float value;
    std::memcpy(&value, data + offset, sizeof(value));
    return value;
}

// Reads `count` consecutive floats, each 4 bytes after the last; offset 16 with count 2 reads
// bytes 16 to 23.
std::vector<float> floats_at(const uint8_t* data, size_t offset, size_t count)
{
    std::vector<float> values;
    for (size_t i = 0; i < count; ++i)
        values.push_back(float_at(data, offset + i * 4));
    return values;
}

// Returns the four bytes of a packed colour in memory order, which the tests compare as blue,
// green, red, alpha.
std::array<uint8_t, 4> bytes_at(const uint8_t* data, size_t offset)
{
    return {data[offset], data[offset + 1], data[offset + 2], data[offset + 3]};
}

uint32_t render_state(gfx::Device& device, gfx::RenderState state)
{
    // Starts at 0 so that a query which writes nothing reads as 0.
    uint32_t value = 0;
    device.get_render_state(state, &value);
    return value;
}

// Three vertices of three floats; triangle_uv gives each of them one coordinate pair, six floats
// in all.
const FloatArray triangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};
const FloatArray triangle_uv = {0, 0, 1, 0, 0, 1};

// The update with normals and colours, whose empty arrays can be left out.
bool colour_update(VertexBuffer& buffer, const FloatArray& positions, const FloatArray& normals = {},
                   const FloatArray& colours = {}, const FloatArray& uv = {})
{
    return buffer.update(positions, normals, colours, uv);
}

// The mesh update; `further` fills the first further array, `others` the other six.
bool mesh_update(VertexBuffer& buffer, const FloatArray& positions, const FloatArray& normals, const FloatArray& uv,
                 const FloatArray& further = {}, const FloatArray& others = {})
{
    // Every slot is first pointed at `others` and only then is slot 0 repointed; in the other
    // order slot 0 would also point at `others`.
    VertexBuffer::FurtherArrays arrays;
    arrays.fill(&others);
    arrays[0] = &further;
    return buffer.update(positions, normals, uv, arrays);
}

// Distinct floats, three per vertex.
FloatArray positions_of(size_t vertices)
{
    FloatArray positions;
    // Two vertices give 0 to 5, so vertex i starts with x = 3i; the later check reads 15 as the x
    // of vertex 5.
    for (size_t i = 0; i < vertices * 3; ++i)
        positions.push_back(static_cast<float>(i));
    return positions;
}

// --- vertex buffers ----------------------------------------------------------------------

using VertexBufferTest = ResourceTest;

TEST_F(VertexBufferTest, PositionsAndTextureCoordinatesAreWrittenWithOpaqueWhite)
{
    VertexBuffer buffer(*owner, false);
    EXPECT_FALSE(buffer.is_operational());
    EXPECT_EQ(buffer.get_vertex_format(), 0x112u);
    // Two vertices with one coordinate pair each; no colour array is given.
    ASSERT_TRUE(buffer.update({1, 2, 3, 4, 5, 6}, {0.25f, 0.5f, 0.75f, 1}));

    EXPECT_TRUE(buffer.is_operational());
    EXPECT_EQ(buffer.get_vertex_count(), 2u);
    EXPECT_EQ(buffer.get_vertex_format(), 0x142u);
    // 24 bytes per vertex: position at 0, four colour bytes at 12, the pair at 16.
    EXPECT_EQ(buffer.get_stride(), 24u);
    const gfx::BufferDesc desc = buffer.get_device_buffer()->desc();
    EXPECT_EQ(desc.fvf, 0x142u);
    EXPECT_EQ(desc.pool, gfx::Pool::managed);
    EXPECT_EQ(desc.usage, gfx::usage::write_only);
    const uint8_t* data = buffer.get_device_buffer()->data();
    EXPECT_EQ(floats_at(data, 0, 3), (std::vector<float>{1, 2, 3}));
    // Without a colour array each colour byte is 255, opaque white.
    EXPECT_EQ(bytes_at(data, 12), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(floats_at(data, 16, 2), (std::vector<float>{0.25f, 0.5f}));
    // Vertex 1 starts one stride on, at 24, so its pair is at 24 + 16 = 40.
    EXPECT_EQ(floats_at(data, 24, 3), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(floats_at(data, 40, 2), (std::vector<float>{0.75f, 1}));
}

TEST_F(VertexBufferTest, ColoursAreRoundedClampedAndStoredBlueGreenRedAlpha)
{
    VertexBuffer buffer(*owner, false);
    // One vertex: position, normal (0, 0, -1), colour red 1.2, green 0.5, blue -0.1, alpha 0.25,
    // then the pair.
    ASSERT_TRUE(buffer.update({1, 2, 3}, {0, 0, -1}, {1.2f, 0.5f, -0.1f, 0.25f}, {0.5f, 0.5f}));

    EXPECT_EQ(buffer.get_vertex_format(), 0x152u);
    // With normals the vertex is 36 bytes: position 0, normal 12, colour 24, pair 28.
    EXPECT_EQ(buffer.get_stride(), 36u);
    const uint8_t* data = buffer.get_device_buffer()->data();
    EXPECT_EQ(floats_at(data, 0, 6), (std::vector<float>{1, 2, 3, 0, 0, -1}));
    // red 1.2 → 255, green 127.5 → 128, blue → 0, alpha 63.75 → 64
    EXPECT_EQ(bytes_at(data, 24), (std::array<uint8_t, 4>{0, 128, 255, 64}));
    EXPECT_EQ(floats_at(data, 28, 2), (std::vector<float>{0.5f, 0.5f}));

    // Just below a half rounds down: red times 255 is the float before 0.5, green the float
    // before 127.5.
    ASSERT_TRUE(buffer.update({1, 2, 3}, {0, 0, -1}, {0.0019607842f, 0.49999997f, 0.5f, 1.0f}, {0.5f, 0.5f}));
    // Blue is 0.5 times 255, exactly 127.5, and rounds up to 128; alpha 1 gives 255; read in
    // memory order that is 128, 127, 0, 255.
    EXPECT_EQ(bytes_at(buffer.get_device_buffer()->data(), 24), (std::array<uint8_t, 4>{128, 127, 0, 255}));
}

TEST_F(VertexBufferTest, MissingOrMisfitArraysGetTheirDefaults)
{
    struct Case {
        const char* name;
        FloatArray normals, colours, uv;
        uint32_t fvf, stride;
        std::vector<float> normal;      // expected normal of vertex 1, when the format has one
        std::array<uint8_t, 4> colour;  // of vertex 1
        std::vector<float> coordinates; // of vertex 1
    };
    // Two vertices need 6 normal floats, 8 colour floats and 4 coordinate floats; any other count
    // falls back to normal (0, 0, 1), white, or coordinates (0, 0). In "all given", vertex 1's
    // colour (1, 0, 0, 1) is stored as blue 0, green 0, red 255, alpha 255.
    const std::vector<Case> cases = {
        {"nothing but positions", {}, {}, {}, 0x142, 24, {}, {255, 255, 255, 255}, {0, 0}},
        {"colours of the wrong count", {}, {0, 0, 0, 0}, {}, 0x142, 24, {}, {255, 255, 255, 255}, {0, 0}},
        {"normals of the wrong count", {1, 0, 0}, {}, {1, 2, 3, 4}, 0x152, 36, {0, 0, 1}, {255, 255, 255, 255}, {3, 4}},
        {"all given", {1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 1, 0, 0, 1}, {1, 2, 3, 4}, 0x152, 36, {0, 1, 0},
         {0, 0, 255, 255}, {3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VertexBuffer buffer(*owner, false);
        // Only vertex 1 has a distinct position (7, 8, 9), so reading one stride in shows that the
        // fields were placed per vertex.
        ASSERT_TRUE(buffer.update({0, 0, 0, 7, 8, 9}, c.normals, c.colours, c.uv));
        EXPECT_EQ(buffer.get_vertex_format(), c.fvf);
        ASSERT_EQ(buffer.get_stride(), c.stride);
        const uint8_t* vertex = buffer.get_device_buffer()->data() + c.stride;
        EXPECT_EQ(floats_at(vertex, 0, 3), (std::vector<float>{7, 8, 9}));
        // Without normals the colour follows the position at 12; with them it follows the 12-byte
        // normal at 24. The pair always sits 4 bytes after the colour.
        const size_t colour_at = c.normal.empty() ? 12 : 24;
        if (!c.normal.empty()) {
            EXPECT_EQ(floats_at(vertex, 12, 3), c.normal);
        }
        EXPECT_EQ(bytes_at(vertex, colour_at), c.colour);
        EXPECT_EQ(floats_at(vertex, colour_at + 4, 2), c.coordinates);
    }
}

TEST_F(VertexBufferTest, TwoPairUpdateBuildsItsFormatFromTheArraysGiven)
{
    // Vertex 1 of two; `fields` is what its bytes read as after the position, a colour as
    // its four bytes (blue, green, red, alpha) widened to floats.
    struct Case {
        const char* name;
        FloatArray normals, colours, first, second;
        uint32_t fvf, stride;
        std::vector<float> fields;
    };
    const FloatArray uv = {0.5f, 0.25f, 0.75f, 1};
    const FloatArray uv2 = {0, 0.125f, 0.375f, 0.625f};
    const FloatArray up = {0, 1, 0, 1, 0, 0};
    // Vertex 1's colour (1, 0.5, 0, 1) becomes blue 0, green 128, red 255, alpha 255, the values
    // seen in the "everything" row.
    const FloatArray colours = {0, 0, 0, 0, 1, 0.5f, 0, 1};
    const std::vector<Case> cases = {
        {"everything", up, colours, uv, uv2, 0x252, 44, {1, 0, 0, 0, 128, 255, 255, 0.75f, 1, 0.375f, 0.625f}},
        {"a lit mesh: normals and two pairs, no colours", up, {}, uv, uv2, 0x212, 40,
         {1, 0, 0, 0.75f, 1, 0.375f, 0.625f}},
        {"positions and normals only", up, {}, {}, {}, 0x112, 32, {1, 0, 0, 0, 0}},
        {"nothing but positions", {}, {}, {}, {}, 0x102, 20, {0, 0}},
        {"colours without normals", {}, colours, uv, {}, 0x142, 24, {0, 128, 255, 255, 0.75f, 1}},
        {"arrays of the wrong sizes get defaults", {1, 0, 0}, {1, 1, 1}, {1, 2}, {3, 4, 5}, 0x252, 44,
         {0, 0, 1, 255, 255, 255, 255, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VertexBuffer buffer(*owner, false);
        ASSERT_TRUE(buffer.update({0, 0, 0, 7, 8, 9}, c.normals, c.colours, c.first, c.second));
        EXPECT_TRUE(buffer.is_operational());
        EXPECT_EQ(buffer.get_vertex_count(), 2u);
        EXPECT_EQ(buffer.get_vertex_format(), c.fvf);
        ASSERT_EQ(buffer.get_stride(), c.stride);
        ASSERT_EQ(gfx::fvf_stride(c.fvf), c.stride) << "the device reads the vertices as written";
        const uint8_t* vertex = buffer.get_device_buffer()->data() + c.stride;
        EXPECT_EQ(floats_at(vertex, 0, 3), (std::vector<float>{7, 8, 9}));
        std::vector<float> fields;
        size_t at = 12;
        // Each 4-byte field after the position is read as a float, except the colour slot, whose
        // four bytes are widened one by one so the expected lists can hold colours and floats
        // alike.
        const bool has_colour = (c.fvf & gfx::fvf::diffuse) != 0;
        const size_t colour_at = 12 + ((c.fvf & gfx::fvf::normal) ? 12 : 0);
        while (at < c.stride) {
            if (has_colour && at == colour_at) {
                for (uint8_t byte : bytes_at(vertex, at))
                    fields.push_back(byte);
                at += 4;
            } else {
                fields.push_back(float_at(vertex, at));
                at += 4;
            }
        }
        EXPECT_EQ(fields, c.fields);
    }

    // Two position floats are not a whole vertex, so the update is refused.
    EXPECT_FALSE(VertexBuffer(*owner, false).update({1, 2}, {}, {}, {}, {})) << "positions not in threes";
    VertexBuffer stale(*owner, false);
    // While the owner is not operational, an update still reports success, but it creates no
    // device buffer and the buffer stays not operational.
    owner->operational = false;
    EXPECT_TRUE(stale.update(triangle, {}, {}, triangle_uv, triangle_uv));
    EXPECT_FALSE(stale.is_operational());
    EXPECT_EQ(stale.get_device_buffer(), nullptr);
}

TEST_F(VertexBufferTest, TwoPairBufferDrawsInItsOwnFormatThroughAnIndexBuffer)
{
    VertexBuffer buffer(*owner, false);
    IndexBuffer indices(*owner, 0xFFFF);
    // Four vertices: the normals reuse positions_of(4) (12 floats), and each pair array holds 4 ×
    // 2 floats.
    ASSERT_TRUE(buffer.update(positions_of(4), positions_of(4), {}, FloatArray(8, 0.5f), FloatArray(8, 0.25f)));
    const uint32_t quad[] = {0, 1, 2, 2, 3, 0};
    ASSERT_TRUE(indices.update(quad, 6));
    device().begin_scene();

    // Start index 0, two triangles over vertices 0 to 3, matching the primitive count checked
    // below.
    EXPECT_TRUE(buffer.render(indices, 0, 2, 0, 4));
    ASSERT_EQ(device().draw_calls().size(), 1u);
    const gfx::DrawCall& call = device().draw_calls().back();
    EXPECT_EQ(call.kind, gfx::DrawKind::indexed_primitive);
    // The draw call uses the buffer's own format and its 40-byte stride (12 + 12 + 8 + 8), not the
    // device's current format.
    EXPECT_EQ(call.fvf, 0x212u);
    EXPECT_EQ(call.stride, 40u);
    EXPECT_EQ(call.primitive_count, 2u);
    EXPECT_EQ(device().state().fvf, 0x112u) << "the renderer's format is put back";

    // A smaller update of the same format reuses the buffer; another format replaces it.
    const gfx::VertexBuffer* held = buffer.get_device_buffer();
    // Three vertices in the same format fit into the four-vertex buffer, so the device buffer at
    // `held` is kept.
    ASSERT_TRUE(buffer.update(positions_of(3), positions_of(3), {}, FloatArray(6, 0.5f), FloatArray(6, 0.5f)));
    EXPECT_EQ(buffer.get_device_buffer(), held);
    // Without pairs the format changes, so a new device buffer in that format replaces the old
    // one.
    ASSERT_TRUE(buffer.update(positions_of(3), positions_of(3), {}, {}, {}));
    EXPECT_EQ(buffer.get_device_buffer()->fvf(), 0x112u);
}

TEST_F(VertexBufferTest, MeshUpdateStoresPositionNormalAndOnePair)
{
    VertexBuffer buffer(*owner, false);
    // Not every further array full: accepted.
    ASSERT_TRUE(mesh_update(buffer, {1, 2, 3, 4, 5, 6}, {0, 1, 0}, {0.5f, 0.25f, 1, 1}, {1, 2}));
    EXPECT_EQ(buffer.get_vertex_format(), 0x112u);
    // Each vertex is 32 bytes (position 12, normal 12, one pair 8), so the two vertices fill
    // exactly 64 bytes with no spare room.
    EXPECT_EQ(buffer.get_stride(), 32u);
    EXPECT_EQ(buffer.get_device_buffer()->size(), 64u);
    const uint8_t* data = buffer.get_device_buffer()->data();
    // Normals of the wrong count give (0, 0, 1).
    EXPECT_EQ(floats_at(data, 0, 8), (std::vector<float>{1, 2, 3, 0, 0, 1, 0.5f, 0.25f}));
    EXPECT_EQ(floats_at(data, 32, 8), (std::vector<float>{4, 5, 6, 0, 0, 1, 1, 1}));
}

TEST_F(VertexBufferTest, BadSizesAreRefusedAndChangeNothing)
{
    // Each lambda makes an update the buffer must refuse; afterwards the buffer must hold the same
    // device buffer, the same bytes, three vertices and the same format.
    const std::vector<std::pair<const char*, std::function<bool(VertexBuffer&)>>> cases = {
        {"positions not in threes", [](VertexBuffer& b) { return b.update({1, 2, 3, 4}, {0, 0}); }},
        {"two coordinates per vertex missing", [](VertexBuffer& b) { return b.update(triangle, {0, 0, 1}); }},
        {"colour update, positions not in threes",
         [](VertexBuffer& b) { return colour_update(b, {1, 2}); }},
        {"mesh update, positions not in threes", [](VertexBuffer& b) { return mesh_update(b, {1}, {}, {}); }},
        {"mesh update with every further array full",
         [](VertexBuffer& b) { return mesh_update(b, {0, 0, 0, 1, 1, 1}, {}, {}, {1, 2}, {3, 4}); }},
    };
    for (const auto& [name, refused_update] : cases) {
        SCOPED_TRACE(name);
        VertexBuffer buffer(*owner, false);
        ASSERT_TRUE(buffer.update(triangle, triangle_uv));
        const gfx::VertexBuffer* before = buffer.get_device_buffer();
        // A copy of the bytes, so the check covers the contents and not just the device buffer
        // pointer.
        const std::vector<uint8_t> bytes(before->data(), before->data() + before->size());

        EXPECT_FALSE(refused_update(buffer));
        EXPECT_EQ(buffer.get_device_buffer(), before);
        EXPECT_EQ(std::vector<uint8_t>(before->data(), before->data() + before->size()), bytes);
        EXPECT_EQ(buffer.get_vertex_count(), 3u);
        EXPECT_EQ(buffer.get_vertex_format(), 0x142u);
    }
}

TEST_F(VertexBufferTest, BuffersGrowOnlyWhenTheyMustAndNeverOverrunAnotherFormat)
{
    VertexBuffer buffer(*owner, true);
    // Ten vertices of 24 bytes each, 240 bytes, in a dynamic buffer, which the test expects in the
    // default pool.
    ASSERT_TRUE(buffer.update(positions_of(10), FloatArray(20, 0.0f)));
    const gfx::VertexBuffer* first = buffer.get_device_buffer();
    EXPECT_EQ(first->desc().pool, gfx::Pool::default_pool);

    // Four vertices need 96 bytes, which fit into the 240 held.
    ASSERT_TRUE(buffer.update(positions_of(4), FloatArray(8, 0.0f)));
    EXPECT_EQ(buffer.get_device_buffer(), first) << "a smaller update reuses the buffer";
    EXPECT_EQ(buffer.get_vertex_count(), 4u);

    // 8 vertices with normals need 288 bytes, more than the 240 held, in another format.
    ASSERT_TRUE(colour_update(buffer, positions_of(8), FloatArray(24, 0.0f)));
    // Only a lower bound is checked, so growth may keep spare room.
    EXPECT_GE(buffer.get_device_buffer()->size(), 8u * 36u);
    EXPECT_EQ(buffer.get_device_buffer()->fvf(), 0x152u);

    // The mesh update recreates on every change of count, smaller too.
    ASSERT_TRUE(mesh_update(buffer, positions_of(6), {}, {}));
    EXPECT_EQ(buffer.get_device_buffer()->size(), 6u * 32u);
    ASSERT_TRUE(mesh_update(buffer, positions_of(3), {}, {}));
    EXPECT_EQ(buffer.get_device_buffer()->size(), 3u * 32u);
}

TEST_F(VertexBufferTest, AnEmptyUpdateKeepsNoBufferAndDrawsNothing)
{
    VertexBuffer buffer(*owner, false);
    ASSERT_TRUE(buffer.update(triangle, triangle_uv));
    // An empty update succeeds, releases the device buffer and sets the count to 0.
    ASSERT_TRUE(buffer.update({}, {}));
    EXPECT_TRUE(buffer.is_operational());
    EXPECT_EQ(buffer.get_device_buffer(), nullptr);
    EXPECT_EQ(buffer.get_vertex_count(), 0u);
    device().begin_scene();
    // Five triangles from vertex 0 would overrun an empty buffer, yet the draw returns true
    // without a draw call instead of failing the overflow check.
    EXPECT_TRUE(buffer.draw(0, 5));
    EXPECT_TRUE(device().draw_calls().empty());
}

TEST_F(VertexBufferTest, NonOperationalHardwareSucceedsAndUploadsOnTheNextUpdate)
{
    VertexBuffer buffer(*owner, false);
    ASSERT_TRUE(buffer.update(triangle, triangle_uv));

    owner->operational = false;
    // The new six-vertex data is not taken: the count stays at the old 3 and the draw still
    // returns true.
    EXPECT_TRUE(buffer.update(positions_of(6), FloatArray(12, 0.5f)));
    EXPECT_FALSE(buffer.is_operational()) << "the held data is stale: the owner must fill it again";
    EXPECT_EQ(buffer.get_vertex_count(), 3u);
    EXPECT_TRUE(buffer.draw(0, 1));

    owner->operational = true;
    ASSERT_TRUE(buffer.update(positions_of(6), FloatArray(12, 0.5f)));
    EXPECT_TRUE(buffer.is_operational());
    EXPECT_EQ(buffer.get_vertex_count(), 6u);
    // Vertex 5 starts at 5 × 24 = 120, and positions_of gives it x = 15.
    EXPECT_EQ(float_at(buffer.get_device_buffer()->data(), 5 * 24), 15.0f);

    // A dynamic buffer that never had a device buffer stays without one while the owner is not
    // operational.
    VertexBuffer never_filled(*owner, true);
    owner->operational = false;
    EXPECT_TRUE(never_filled.update(triangle, triangle_uv));
    EXPECT_EQ(never_filled.get_device_buffer(), nullptr);
}

TEST_F(VertexBufferTest, DeviceFailuresRaiseGlucks)
{
    const char* function = "vadu::lib3d::hard::directx8::VertexBuffer::update";
    VertexBuffer buffer(*owner, false);
    // Makes the next vertex buffer creation fail; EXPECT_GLUCK expects the update to raise a gluck
    // naming the function and the message.
    gfx::script_failure(gfx::Call::create_vertex_buffer);
    EXPECT_GLUCK(buffer.update(triangle, triangle_uv), function, "create_internal_vertex_buffer() failed");
    EXPECT_FALSE(buffer.is_operational());
    EXPECT_EQ(buffer.get_device_buffer(), nullptr);

    // This time creation succeeds and the lock fails; either failure leaves the buffer not
    // operational.
    gfx::script_failure(gfx::Call::lock);
    EXPECT_GLUCK(colour_update(buffer, triangle), function, "vertex_buffer->Lock() failed");
    EXPECT_FALSE(buffer.is_operational());

    // No failure is scripted here, so the same buffer builds a new device buffer and becomes
    // operational again.
    ASSERT_TRUE(buffer.update(triangle, triangle_uv)) << "the next update recovers";
    EXPECT_TRUE(buffer.is_operational());
}

TEST_F(VertexBufferTest, DeviceLossReleasesDynamicBuffersAndKeepsStaticOnes)
{
    VertexBuffer dynamic(*owner, true);
    VertexBuffer fixed(*owner, false);
    ASSERT_TRUE(dynamic.update(triangle, triangle_uv));
    ASSERT_TRUE(fixed.update(triangle, triangle_uv));
    const gfx::VertexBuffer* kept = fixed.get_device_buffer();

    device().simulate_lost();
    // The dynamic buffer in the default pool is released on loss, while the static, managed one
    // keeps its device buffer and stays operational.
    owner->lose_resources();
    EXPECT_EQ(dynamic.get_device_buffer(), nullptr);
    EXPECT_FALSE(dynamic.is_operational());
    EXPECT_EQ(fixed.get_device_buffer(), kept);
    EXPECT_TRUE(fixed.is_operational());

    device().simulate_resettable();
    ASSERT_EQ(owner->reset(), gfx::ok) << "a default-pool buffer is still held";
    device().begin_scene();
    EXPECT_TRUE(fixed.draw(0, 1));
    EXPECT_EQ(device().draw_calls().size(), 1u);
    // The released dynamic buffer draws nothing yet reports success, so the count of draw calls
    // stays at 1.
    EXPECT_TRUE(dynamic.draw(0, 1)) << "nothing to draw until it is filled again";
    EXPECT_EQ(device().draw_calls().size(), 1u);
    ASSERT_TRUE(dynamic.update(triangle, triangle_uv));
    EXPECT_TRUE(dynamic.is_operational());

    // drop releases even a static buffer and leaves it not operational.
    fixed.drop();
    EXPECT_EQ(fixed.get_device_buffer(), nullptr);
    EXPECT_FALSE(fixed.is_operational());
}

TEST_F(VertexBufferTest, DrawSwitchesFormatAndLightingOnlyForItsOwnDraw)
{
    struct Case {
        const char* name;
        bool normals;
        bool lights;
        uint32_t lighting_before;
        uint32_t fvf;
    };
    // Each case sets up lights and the lighting state before the draw, and checks that the draw
    // leaves both the device's format and its lighting value as they were.
    const std::vector<Case> cases = {
        {"no normals, lights", false, true, 1, 0x142},
        {"no normals, no lights: stays unlit", false, false, 0, 0x142},
        {"normals, no lights", true, false, 0, 0x152},
        {"normals and lights", true, true, 1, 0x152},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner->lights = c.lights;
        VertexBuffer buffer(*owner, true);
        ASSERT_TRUE(colour_update(buffer, positions_of(6), c.normals ? positions_of(6) : FloatArray{}));
        device().set_fvf(0x112);
        device().set_render_state(gfx::RenderState::lighting, c.lighting_before);
        device().begin_scene();

        // Start vertex 3 and one triangle use vertices 3 to 5 of the six.
        EXPECT_TRUE(buffer.draw(3, 1));
        ASSERT_EQ(device().draw_calls().size(), 1u);
        const gfx::DrawCall& call = device().draw_calls().back();
        EXPECT_EQ(call.type, gfx::PrimitiveType::triangle_list);
        EXPECT_EQ(call.start_vertex, 3u);
        EXPECT_EQ(call.primitive_count, 1u);
        EXPECT_EQ(call.fvf, c.fvf);
        EXPECT_EQ(call.stride, buffer.get_stride());
        EXPECT_EQ(device().state().fvf, 0x112u);
        EXPECT_EQ(render_state(device(), gfx::RenderState::lighting), c.lighting_before);

        device().end_scene();
        device().present();
    }
}

TEST_F(VertexBufferTest, DrawPastTheVerticesIsRefusedWithALogLine)
{
    VertexBuffer buffer(*owner, false);
    ASSERT_TRUE(buffer.update(positions_of(6), FloatArray(12, 0.0f)));
    device().begin_scene();
    // Vertex 4 and one triangle would need vertices 4 to 6, one past the last (5), so the draw is
    // refused and a line is logged.
    EXPECT_FALSE(buffer.draw(4, 1));
    EXPECT_NE(log.text().find("Vertex buffer overflow - 1 primitives at position 4 while the total number of "
                              "vertices is 6\n"),
              std::string::npos);
    EXPECT_TRUE(buffer.draw(3, 1));
    EXPECT_EQ(device().draw_calls().size(), 1u);

    owner->operational = false;
    // When the owner is not operational every draw returns true and issues nothing, even one far
    // out of range.
    EXPECT_TRUE(buffer.draw(100, 100)) << "a non-operational hardware draws nothing, successfully";
}

TEST_F(VertexBufferTest, IndexedAndMorphDrawsUseBothBuffers)
{
    VertexBuffer first(*owner, false);
    VertexBuffer second(*owner, false);
    VertexBuffer other_topology(*owner, false);
    IndexBuffer indices(*owner, 0xFFFF);
    ASSERT_TRUE(colour_update(first, positions_of(6)));
    ASSERT_TRUE(colour_update(second, positions_of(6)));
    ASSERT_TRUE(colour_update(other_topology, positions_of(3)));
    const uint32_t index_data[] = {0, 1, 2, 3, 4, 5};
    ASSERT_TRUE(indices.update(index_data, 6));
    device().begin_scene();

    // Start index 3, one primitive, minimum index 3 and three vertices, as the recorded call
    // shows.
    EXPECT_TRUE(first.render(indices, 3, 1, 3, 3));
    ASSERT_EQ(device().draw_calls().size(), 1u);
    gfx::DrawCall call = device().draw_calls().back();
    EXPECT_EQ(call.kind, gfx::DrawKind::indexed_primitive);
    EXPECT_EQ(call.start_index, 3u);
    EXPECT_EQ(call.min_index, 3u);
    EXPECT_EQ(call.vertex_count, 3u);
    EXPECT_EQ(call.fvf, 0x142u);
    EXPECT_EQ(device().state().fvf, 0x112u);

    EXPECT_TRUE(first.draw_morph(second, 0, 2));
    // A morph draw binds the second buffer to stream 1 with that buffer's own 24-byte stride.
    EXPECT_EQ(device().state().streams[1].buffer, second.get_device_buffer());
    EXPECT_EQ(device().state().streams[1].stride, 24u);
    EXPECT_TRUE(first.render_morph(second, indices, 0, 2, 0, 6));
    // Three calls: the indexed one and one for each morph draw.
    EXPECT_EQ(device().draw_calls().size(), 3u);

    EXPECT_FALSE(first.draw_morph(other_topology, 0, 1));
    EXPECT_FALSE(first.render_morph(other_topology, indices, 0, 1, 0, 3));
    // Both morph draws with a buffer of another vertex count are refused, and each logs the same
    // line.
    EXPECT_EQ(log.count("Topology of the morph buffers differ:  6 : 3 vertices\n"), 2u);
    // Two triangles from vertex 2 would need vertices 2 to 7 of six.
    EXPECT_FALSE(first.draw_morph(second, 2, 2));
    EXPECT_EQ(log.count("Vertex buffer overflow - 2 primitives at position 2"), 1u);
    EXPECT_EQ(device().draw_calls().size(), 3u);
}

// --- index buffers ------------------------------------------------------------------------

using IndexBufferTest = ResourceTest;

std::vector<uint16_t> stored_indices(const IndexBuffer& buffer)
{
    // Reads the whole device buffer as 16-bit values, size / 2 of them; the buffer must already
    // hold a device buffer.
    const gfx::IndexBuffer* device_buffer = buffer.get_device_buffer();
    std::vector<uint16_t> values(device_buffer->size() / 2);
    std::memcpy(values.data(), device_buffer->data(), values.size() * 2);
    return values;
}

TEST_F(IndexBufferTest, IndicesAreStoredIn16BitsAndTheBufferFollowsTheCount)
{
    IndexBuffer buffer(*owner, 0xFFFF);
    // 65535 is the largest value that 16 bits can hold.
    const uint32_t first[] = {0, 65535, 7};
    ASSERT_TRUE(buffer.update(first, 3));
    EXPECT_TRUE(buffer.is_operational());
    const gfx::BufferDesc desc = buffer.get_device_buffer()->desc();
    EXPECT_EQ(desc.format, gfx::Format::index16);
    EXPECT_EQ(desc.pool, gfx::Pool::managed);
    EXPECT_EQ(desc.usage, gfx::usage::write_only);
    EXPECT_EQ(stored_indices(buffer), (std::vector<uint16_t>{0, 65535, 7}));

    const gfx::IndexBuffer* before = buffer.get_device_buffer();
    const uint32_t same_count[] = {1, 2, 3};
    // The same count reuses the device buffer and only rewrites the indices.
    ASSERT_TRUE(buffer.update(same_count, 3));
    EXPECT_EQ(buffer.get_device_buffer(), before);
    EXPECT_EQ(stored_indices(buffer), (std::vector<uint16_t>{1, 2, 3}));

    const uint32_t fewer[] = {4, 5};
    // Unlike a vertex buffer, a smaller count also recreates the buffer, at exactly 2 × 2 = 4
    // bytes.
    ASSERT_TRUE(buffer.update(fewer, 2));
    EXPECT_EQ(buffer.get_device_buffer()->size(), 4u) << "recreated for the new count";
    EXPECT_EQ(stored_indices(buffer), (std::vector<uint16_t>{4, 5}));
}

TEST_F(IndexBufferTest, IndicesTheDeviceCannotAddressAreRefused)
{
    struct Case {
        uint32_t max_vertex_index;
        uint32_t index;
        bool accepted;
    };
    // An index above the limit given to the constructor is refused. The 0xFFFFFF row shows that
    // 70000 is refused even under a higher limit, since it cannot be stored in 16 bits.
    const std::vector<Case> cases = {
        {0xFFFF, 65535, true},  {0xFFFF, 65536, false}, {0xFFFF, 70000, false},
        {0xFFFFFF, 70000, false}, {1000, 1000, true},    {1000, 1001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.max_vertex_index << ", index " << c.index);
        IndexBuffer buffer(*owner, c.max_vertex_index);
        const uint32_t good[] = {1, 2, 3};
        ASSERT_TRUE(buffer.update(good, 3));
        const uint32_t tried[] = {0, c.index, 2};
        EXPECT_EQ(buffer.update(tried, 3), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(stored_indices(buffer), (std::vector<uint16_t>{1, 2, 3})) << "nothing changes";
            // The log line names the refused index and its position, 1, in the array.
            EXPECT_NE(log.text().find("index " + std::to_string(c.index) + " at position 1"), std::string::npos);
        }
    }
}

TEST_F(IndexBufferTest, DrawSetsTheIndicesAndSurvivesDeviceLoss)
{
    VertexBuffer vertices(*owner, false);
    IndexBuffer buffer(*owner, 0xFFFF);
    ASSERT_TRUE(colour_update(vertices, positions_of(4)));
    const uint32_t quad[] = {0, 1, 2, 2, 3, 0};
    ASSERT_TRUE(buffer.update(quad, 6));
    const gfx::IndexBuffer* kept = buffer.get_device_buffer();

    // The managed index buffer keeps its device buffer through loss and reset.
    device().simulate_lost();
    owner->lose_resources();
    device().simulate_resettable();
    ASSERT_EQ(owner->reset(), gfx::ok);
    EXPECT_EQ(buffer.get_device_buffer(), kept);
    EXPECT_TRUE(buffer.is_operational());

    device().begin_scene();
    EXPECT_TRUE(vertices.render(buffer, 0, 2, 0, 4));
    EXPECT_EQ(device().state().indices, kept);
    ASSERT_EQ(device().draw_calls().size(), 1u);
    EXPECT_EQ(device().draw_calls()[0].primitive_count, 2u);
    // render sets the device's indices to this buffer and draws with base vertex 0.
    EXPECT_EQ(device().draw_calls()[0].base_vertex, 0);
}

TEST_F(IndexBufferTest, DeviceFailuresRaiseGlucksAndNonOperationalHardwareSkips)
{
    const char* function = "vadu::lib3d::hard::directx8::IndexBuffer::update";
    const uint32_t data[] = {0, 1, 2};
    IndexBuffer buffer(*owner, 0xFFFF);
    gfx::script_failure(gfx::Call::create_index_buffer);
    // Creation fails first, then the lock on the next try; each raises a gluck.
    EXPECT_GLUCK(buffer.update(data, 3), function, "hardware->get_device()->CreateIndexBuffer() failed");
    gfx::script_failure(gfx::Call::lock);
    EXPECT_GLUCK(buffer.update(data, 3), function, "index_buffer->Lock() failed");
    EXPECT_FALSE(buffer.is_operational());

    owner->operational = false;
    // While the owner is not operational the update succeeds but the buffer does not become
    // operational; it does once the owner is operational again.
    EXPECT_TRUE(buffer.update(data, 3));
    EXPECT_FALSE(buffer.is_operational());
    owner->operational = true;
    EXPECT_TRUE(buffer.update(data, 3));
    EXPECT_TRUE(buffer.is_operational());
}

// --- point buffers ------------------------------------------------------------------------

using PointBufferTest = ResourceTest;

TEST_F(PointBufferTest, PointsAreTwentyBytesInTheStrideTheyAreDrawnWith)
{
    PointBuffer buffer(*owner);
    // Arrays per point: three position floats, four colour floats (red, green, blue, alpha) and
    // one size.
    ASSERT_TRUE(buffer.update({1, 2, 3, 4, 5, 6}, {0.5f, 1, 0, 2, 0, 0, 1, -1}, {8, 16}));
    EXPECT_EQ(buffer.get_point_count(), 2u);
    // Capacity is the count plus 100 spare points: 2 + 100 = 102.
    EXPECT_EQ(buffer.get_capacity(), 102u);
    const gfx::BufferDesc desc = buffer.get_device_buffer()->desc();
    EXPECT_EQ(desc.pool, gfx::Pool::default_pool);
    EXPECT_EQ(desc.usage, gfx::usage::write_only | gfx::usage::points);
    EXPECT_EQ(desc.size, 102u * 20u);

    const uint8_t* data = buffer.get_device_buffer()->data();
    // Each point is 20 bytes: position, then its size (8 for point 0), then four colour bytes at
    // 16.
    EXPECT_EQ(floats_at(data, 0, 4), (std::vector<float>{1, 2, 3, 8}));
    // alpha 2 → 255, red 127.5 → 127 (truncated), green 255, blue 0
    EXPECT_EQ(bytes_at(data, 16), (std::array<uint8_t, 4>{0, 255, 127, 255}));
    EXPECT_EQ(floats_at(data, 20, 4), (std::vector<float>{4, 5, 6, 16}));
    // Point 1's colour (0, 0, 1, -1) gives blue 255, and alpha clamps to 0.
    EXPECT_EQ(bytes_at(data, 36), (std::array<uint8_t, 4>{255, 0, 0, 0}));

    device().begin_scene();
    EXPECT_TRUE(buffer.draw(1, 1));
    ASSERT_EQ(device().draw_calls().size(), 1u);
    const gfx::DrawCall& call = device().draw_calls()[0];
    EXPECT_EQ(call.type, gfx::PrimitiveType::point_list);
    EXPECT_EQ(call.start_vertex, 1u);
    EXPECT_EQ(call.stride, 20u);
    EXPECT_EQ(gfx::fvf_stride(call.fvf), 20u) << "the format describes exactly the bytes written";
    EXPECT_EQ(device().state().fvf, 0x112u);

    // Two points from position 1 need points 1 and 2, but only 0 and 1 exist.
    EXPECT_FALSE(buffer.draw(1, 2));
    EXPECT_NE(log.text().find("Point buffer overflow - 2 points at position 1"), std::string::npos);
}

TEST_F(PointBufferTest, CapacityGrowsWithSpareRoomAndSkipsClippingWithoutVertexShaders)
{
    owner->hardware_vertex_shaders = false;
    PointBuffer buffer(*owner);
    ASSERT_TRUE(buffer.update(positions_of(150), FloatArray(600, 1.0f), FloatArray(150, 1.0f)));
    // 150 points get 250 places; 240 then fit without a new buffer, while 251 grow it to 351.
    EXPECT_EQ(buffer.get_capacity(), 250u);
    // Without hardware vertex shaders the device buffer is also made with do_not_clip.
    EXPECT_EQ(buffer.get_device_buffer()->desc().usage,
              gfx::usage::write_only | gfx::usage::points | gfx::usage::do_not_clip);
    const gfx::VertexBuffer* grown = buffer.get_device_buffer();
    ASSERT_TRUE(buffer.update(positions_of(240), FloatArray(960, 1.0f), FloatArray(240, 1.0f)));
    EXPECT_EQ(buffer.get_device_buffer(), grown);
    ASSERT_TRUE(buffer.update(positions_of(251), FloatArray(1004, 1.0f), FloatArray(251, 1.0f)));
    EXPECT_EQ(buffer.get_capacity(), 351u);
}

TEST_F(PointBufferTest, BadSizesAreRefusedAndLossReleasesTheBuffer)
{
    PointBuffer buffer(*owner);
    // Refused: positions not in threes, three colour floats for a point, and a missing size.
    EXPECT_FALSE(buffer.update({1, 2}, {}, {}));
    EXPECT_FALSE(buffer.update({1, 2, 3}, {1, 1, 1}, {1}));
    EXPECT_FALSE(buffer.update({1, 2, 3}, {1, 1, 1, 1}, {}));
    ASSERT_TRUE(buffer.update({1, 2, 3}, {1, 1, 1, 1}, {1}));

    device().simulate_lost();
    // The point buffer lives in the default pool, so loss releases it and resets the count to 0.
    owner->lose_resources();
    EXPECT_EQ(buffer.get_device_buffer(), nullptr);
    EXPECT_EQ(buffer.get_point_count(), 0u);
    EXPECT_FALSE(buffer.is_operational());
    device().simulate_resettable();
    ASSERT_EQ(owner->reset(), gfx::ok);
    ASSERT_TRUE(buffer.update({1, 2, 3}, {1, 1, 1, 1}, {1}));
    EXPECT_TRUE(buffer.is_operational());

    // After drop the next update must create a device buffer, so the scripted failure reaches it.
    gfx::script_failure(gfx::Call::create_vertex_buffer);
    buffer.drop();
    EXPECT_GLUCK(buffer.update({1, 2, 3}, {1, 1, 1, 1}, {1}), "vadu::lib3d::hard::directx8::PointBuffer::update",
                 "create_internal_vertex_buffer() failed");
}

// Where no log exists (a tool, a program that has not made its log yet) a draw or an update
// the buffers refuse is still refused, and nothing is thrown for the line they would write.
TEST_F(ResourceTest, WithoutALogTheBuffersStillRefuseWhatTheyCannotDo)
{
    VertexBuffer vertices(*owner, false);
    VertexBuffer fewer(*owner, false);
    IndexBuffer indices(*owner, 0xFFFF);
    PointBuffer points(*owner);
    ASSERT_TRUE(colour_update(vertices, positions_of(6)));
    ASSERT_TRUE(colour_update(fewer, positions_of(3)));
    ASSERT_TRUE(points.update({1, 2, 3}, {1, 1, 1, 1}, {1}));
    device().begin_scene();
    // Removes the log for the rest of the test; each case below would otherwise write a line to
    // it.
    vadu::logs::set_log(nullptr);
    const uint32_t beyond[] = {0, 70000, 2};
    const struct {
        const char* what;
        std::function<bool()> refused;
    } cases[] = {
        {"a draw past the vertices", [&] { return !vertices.draw(4, 1); }},
        {"a morph of buffers of other sizes", [&] { return !vertices.draw_morph(fewer, 0, 1); }},
        {"an index past the device's", [&] { return !indices.update(beyond, 3); }},
        {"a draw past the points", [&] { return !points.draw(0, 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool refused = false;
        EXPECT_NO_THROW(refused = c.refused());
        EXPECT_TRUE(refused);
    }
    // Every refused draw stopped before reaching the device.
    EXPECT_TRUE(device().draw_calls().empty());
}

} // namespace
} // namespace directx8_test
