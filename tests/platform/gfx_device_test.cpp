/*
 * Tests a software graphics device: its default states, the range checks on setters, transforms,
 * the viewport, lights and material, scenes and draw recording, clears of colour and depth,
 * present handling, reference counting of targets, loss and reset, and the count of texture
 * memory. DeviceTest supplies a device with a 640x480 back buffer and a depth surface. DrawTest
 * adds a vertex buffer and an index buffer and turns on the draw log, so that draws are kept for
 * inspection. Failures are injected through script_failure, and lose_devices followed by
 * make_devices_resettable steps a device through the lost, not-reset and working states.
 */
#include "gfx_test_support.h"

#include <bit>
#include <cstring>
#include <functional>

namespace {

using namespace gfx_test;

// Builds on the identity that Matrix{} is, putting the translation in the fourth row for row
// vectors, which the composition test below relies on.
Matrix translation(float x, float y, float z)
{
    Matrix m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A uniform scale along the three axes of an identity matrix.
Matrix scaling(float s)
{
    Matrix m;
    m.m[0][0] = m.m[1][1] = m.m[2][2] = s;
    return m;
}

TEST_F(DeviceTest, StatesStartAtTheirDefaults)
{
    const struct {
        RenderState state;
        uint32_t value;
    } render_states[] = {
        {RenderState::zenable, zbuffer_type::enabled}, // an automatic depth buffer exists
        {RenderState::zwrite_enable, 1},
        {RenderState::zfunc, compare::less_equal},
        {RenderState::cull_mode, cull::counter_clockwise},
        {RenderState::lighting, 1},
        {RenderState::alpha_blend_enable, 0},
        {RenderState::alpha_test_enable, 0},
        {RenderState::alpha_func, compare::always},
        {RenderState::src_blend, blend::one},
        {RenderState::dest_blend, blend::zero},
        {RenderState::texture_factor, 0xFFFFFFFFu},
        {RenderState::ambient, 0},
        {RenderState::normalize_normals, 0},
        {RenderState::point_sprite_enable, 0},
        {RenderState::point_size_max, std::bit_cast<uint32_t>(64.0f)},
        {RenderState::color_write_enable, 0xF},
        {RenderState::diffuse_material_source, material_source::color1},
    };
    // value starts at a marker, so a getter that returned ok without writing would fail the
    // comparison.
    for (const auto& expected : render_states) {
        uint32_t value = 12345;
        ASSERT_EQ(device->get_render_state(expected.state, &value), ok);
        EXPECT_EQ(value, expected.value) << "render state " << static_cast<int>(expected.state);
    }

    // Stage 0 modulates colour and takes alpha from arg1, while later stages start disabled;
    // texcoord_index defaults to the stage's own number, as stage 5 shows.
    const struct {
        uint32_t stage;
        TextureStageState state;
        uint32_t value;
    } stage_states[] = {
        {0, TextureStageState::color_op, texture_op::modulate},
        {1, TextureStageState::color_op, texture_op::disable},
        {0, TextureStageState::alpha_op, texture_op::select_arg1},
        {2, TextureStageState::alpha_op, texture_op::disable},
        {3, TextureStageState::color_arg1, texture_arg::texture},
        {3, TextureStageState::color_arg2, texture_arg::current},
        {5, TextureStageState::texcoord_index, 5},
        {0, TextureStageState::texture_transform_flags, texture_transform_flags::disable},
        {1, TextureStageState::constant, 0},
    };
    for (const auto& expected : stage_states) {
        uint32_t value = 12345;
        ASSERT_EQ(device->get_texture_stage_state(expected.stage, expected.state, &value), ok);
        EXPECT_EQ(value, expected.value) << "stage " << expected.stage << " state " << static_cast<int>(expected.state);
    }

    // Every sampler wraps: edge texels must bleed under bilinear filtering.
    for (uint32_t sampler = 0; sampler < max_samplers; ++sampler) {
        for (SamplerState state : {SamplerState::address_u, SamplerState::address_v, SamplerState::address_w}) {
            uint32_t value = 0;
            ASSERT_EQ(device->get_sampler_state(sampler, state, &value), ok);
            EXPECT_EQ(value, texture_address::wrap) << "sampler " << sampler;
        }
        // Filters are read straight from the state arrays, indexed by the enum's value.
        EXPECT_EQ(device->state().sampler_states[sampler][static_cast<uint32_t>(SamplerState::min_filter)],
                  texture_filter::point);
        EXPECT_EQ(device->state().sampler_states[sampler][static_cast<uint32_t>(SamplerState::mip_filter)],
                  texture_filter::none);
    }

    // The viewport starts out covering the whole back buffer.
    const Viewport& viewport = device->state().viewport;
    EXPECT_EQ(viewport.width, 640u);
    EXPECT_EQ(viewport.height, 480u);
    // No vertex format is set until set_fvf is called.
    EXPECT_EQ(device->state().fvf, 0u);
}

TEST_F(DeviceTest, StateSettersRejectNumbersOutOfRange)
{
    // Each count or first value past a table is refused with invalid_call: render_state_count,
    // max_texture_stages, a stage state of 0, max_samplers and a transform of 4.
    EXPECT_EQ(device->set_render_state(static_cast<RenderState>(render_state_count), 1), error::invalid_call);
    EXPECT_EQ(device->set_texture_stage_state(max_texture_stages, TextureStageState::color_op, 1), error::invalid_call);
    EXPECT_EQ(device->set_texture_stage_state(0, static_cast<TextureStageState>(0), 1), error::invalid_call);
    EXPECT_EQ(device->set_sampler_state(max_samplers, SamplerState::min_filter, 1), error::invalid_call);
    EXPECT_EQ(device->set_transform(static_cast<TransformState>(4), Matrix{}), error::invalid_call);

    // A value within range is read back unchanged, whether by the getter or from state().
    ASSERT_EQ(device->set_sampler_state(1, SamplerState::mag_filter, texture_filter::anisotropic), ok);
    uint32_t value = 0;
    ASSERT_EQ(device->get_sampler_state(1, SamplerState::mag_filter, &value), ok);
    EXPECT_EQ(value, texture_filter::anisotropic);
    ASSERT_EQ(device->set_texture_stage_state(1, TextureStageState::constant, 0xBFBFBFBF), ok);
    EXPECT_EQ(device->state().stage_states[1][static_cast<uint32_t>(TextureStageState::constant)], 0xBFBFBFBFu);
}

TEST_F(DeviceTest, MultiplyTransformPutsTheNewMatrixFirst)
{
    Matrix world;
    ASSERT_EQ(device->get_transform(TransformState::world, &world), ok);
    EXPECT_EQ(world, Matrix{}) << "identity until set";

    // multiply_transform stores the new matrix times the current one, giving scaling times
    // translation: a point at x = 1 goes to 2 and then to 12, so m[3][0] stays 10 and m[0][0]
    // becomes 2.
    ASSERT_EQ(device->set_transform(TransformState::world, translation(10, 0, 0)), ok);
    ASSERT_EQ(device->multiply_transform(TransformState::world, scaling(2)), ok);
    ASSERT_EQ(device->get_transform(TransformState::world, &world), ok);
    // Row vectors: a point is scaled first, then moved.
    EXPECT_EQ(world, multiply(scaling(2), translation(10, 0, 0)));
    EXPECT_FLOAT_EQ(world.m[3][0], 10.0f);
    EXPECT_FLOAT_EQ(world.m[0][0], 2.0f);

    // Texture transforms are stored per stage, and the view transform stays at identity.
    ASSERT_EQ(device->set_transform(texture_transform(3), scaling(0.5f)), ok);
    Matrix texture;
    ASSERT_EQ(device->get_transform(texture_transform(3), &texture), ok);
    EXPECT_EQ(texture, scaling(0.5f));
    ASSERT_EQ(device->get_transform(TransformState::view, &texture), ok);
    EXPECT_EQ(texture, Matrix{});
}

TEST_F(DeviceTest, ViewportMustLieInsideTheTarget)
{
    // x + width and y + height must stay inside the 640x480 target, and min_z may not exceed
    // max_z: 600 + 41 = 641 columns is refused, as are 481 rows and a depth range from 0.5 down to
    // 0.25.
    EXPECT_EQ(device->set_viewport({10, 20, 100, 50, 0.0f, 1.0f}), ok);
    EXPECT_EQ(device->state().viewport.x, 10u);
    EXPECT_EQ(device->set_viewport({600, 0, 41, 10, 0.0f, 1.0f}), error::invalid_call);
    EXPECT_EQ(device->set_viewport({0, 0, 640, 481, 0.0f, 1.0f}), error::invalid_call);
    EXPECT_EQ(device->set_viewport({0, 0, 640, 480, 0.5f, 0.25f}), error::invalid_call);
    EXPECT_EQ(device->state().viewport.width, 100u) << "a refused viewport changes nothing";
}

TEST_F(DeviceTest, LightsAndMaterial)
{
    // Enabling a light that was never set creates it with defaults: directional, diffuse 1, 1, 1
    // with alpha 0, pointing along +z.
    ASSERT_EQ(device->light_enable(3, true), ok);
    Light light;
    ASSERT_EQ(device->get_light(3, &light), ok);
    EXPECT_EQ(light.type, LightType::directional) << "an enabled light that was never set";
    EXPECT_EQ(light.diffuse, (ColorValue{1, 1, 1, 0}));
    EXPECT_EQ(light.direction, (Vector{0, 0, 1}));
    EXPECT_TRUE(device->state().lights.at(3).enabled);

    Light point;
    point.type = LightType::point;
    point.diffuse = {1, 0.5f, 0.25f, 0};
    point.position = {1, 2, 3};
    point.range = 60;
    point.attenuation1 = 0.5f;
    // set_light stores every field as given and leaves a new light disabled.
    ASSERT_EQ(device->set_light(0, point), ok);
    ASSERT_EQ(device->get_light(0, &light), ok);
    EXPECT_EQ(light, point);
    EXPECT_FALSE(device->state().lights.at(0).enabled) << "setting a light does not enable it";
    ASSERT_EQ(device->light_enable(3, false), ok);
    EXPECT_FALSE(device->state().lights.at(3).enabled);

    // A negative range is refused, and so is a directional light whose direction was left at its
    // default; a refused light is never created, so getting index 1 fails.
    Light bad = point;
    bad.range = -1;
    EXPECT_EQ(device->set_light(1, bad), error::invalid_call);
    Light no_direction;
    no_direction.type = LightType::directional;
    EXPECT_EQ(device->set_light(1, no_direction), error::invalid_call);
    EXPECT_EQ(device->get_light(1, &light), error::invalid_call);

    Material material;
    material.diffuse = {0.5f, 0.5f, 0.5f, 0.25f};
    material.ambient = {0.5f, 0.5f, 0.5f, 0};
    ASSERT_EQ(device->set_material(material), ok);
    EXPECT_EQ(device->state().material, material);
}

// Keeps a vertex buffer and a 16-bit index buffer for each test, and releases both before the
// device fixture's teardown.
class DrawTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // Draws are recorded only while the draw log is on.
        set_draw_log(true);
        // Six vertices of position + normal + texture pair (stride 32).
        ASSERT_EQ(device->create_vertex_buffer(6 * 32, usage::write_only, 0x112, Pool::managed, &vertices, nullptr),
                  ok);
        ASSERT_EQ(device->create_index_buffer(6 * 2, usage::write_only, Format::index16, Pool::managed, &indices,
                                              nullptr),
                  ok);
        void* data = nullptr;
        ASSERT_EQ(indices->lock(0, 0, &data, 0), ok);
        // Two triangles that share the edge from 1 to 2 and index vertices 0 to 3, so the draws
        // below declare a range of 4 vertices.
        const uint16_t values[6] = {0, 1, 2, 2, 1, 3};
        std::memcpy(data, values, sizeof values);
        ASSERT_EQ(indices->unlock(), ok);
    }

    void TearDown() override
    {
        vertices->release();
        indices->release();
        DeviceTest::TearDown();
    }

    void bind_all()
    {
        // The format matches the one the buffer was created with, so the 32-byte stride agrees
        // with it.
        ASSERT_EQ(device->set_fvf(0x112), ok);
        ASSERT_EQ(device->set_stream_source(0, vertices, 0, 32), ok);
        ASSERT_EQ(device->set_indices(indices), ok);
    }

    VertexBuffer* vertices = nullptr;
    IndexBuffer* indices = nullptr;
};

TEST_F(DrawTest, DrawsAreRecordedInsideAScene)
{
    bind_all();
    // Draws must come after begin_scene; outside a scene they are refused and leave no record.
    EXPECT_EQ(device->draw_primitive(PrimitiveType::triangle_list, 0, 1), error::invalid_call) << "outside a scene";
    ASSERT_EQ(device->begin_scene(), ok);
    EXPECT_EQ(device->begin_scene(), error::invalid_call) << "scenes do not nest";
    // Start vertex 3 with one triangle uses vertices 3 to 5, the last three of six.
    ASSERT_EQ(device->draw_primitive(PrimitiveType::triangle_list, 3, 1), ok);
    ASSERT_EQ(device->draw_indexed_primitive(PrimitiveType::triangle_list, 0, 0, 4, 0, 2), ok);
    EXPECT_EQ(device->present(), error::invalid_call) << "present inside a scene";
    ASSERT_EQ(device->end_scene(), ok);
    EXPECT_EQ(device->end_scene(), error::invalid_call);

    // Each accepted draw is recorded with the stride and format bound at the time of the call.
    const std::vector<DrawCall>& draws = device->draw_calls();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].kind, DrawKind::primitive);
    EXPECT_EQ(draws[0].start_vertex, 3u);
    EXPECT_EQ(draws[0].stride, 32u);
    EXPECT_EQ(draws[0].fvf, 0x112u);
    EXPECT_EQ(draws[1].kind, DrawKind::indexed_primitive);
    EXPECT_EQ(draws[1].vertex_count, 4u);
    EXPECT_EQ(draws[1].primitive_count, 2u);

    ASSERT_EQ(device->present(), ok);
    // present empties the record and counts one frame.
    EXPECT_TRUE(device->draw_calls().empty()) << "a present starts the next frame's record";
    EXPECT_EQ(device->present_count(), 1u);
}

// The log of draws is for tests alone: reset hooks leave it off, and then a draw of any
// kind keeps nothing of itself (not even a copy of user vertices).
TEST_F(DrawTest, WithTheDrawLogOffNothingOfADrawIsKept)
{
    // reset_hooks turns the log off, as draw_log() confirms.
    reset_hooks();
    EXPECT_FALSE(draw_log());
    bind_all();
    ASSERT_EQ(device->begin_scene(), ok);
    ASSERT_EQ(device->draw_primitive(PrimitiveType::triangle_list, 3, 1), ok);
    ASSERT_EQ(device->draw_indexed_primitive(PrimitiveType::triangle_list, 0, 0, 4, 0, 2), ok);
    ASSERT_EQ(device->set_fvf(fvf::xyz), ok);
    const float triangle[9] = {0, 0, 0, 1, 1, 1, 1, 0, 1};
    ASSERT_EQ(device->draw_primitive_up(PrimitiveType::triangle_list, 1, triangle, 12), ok);
    // Even with no log, a draw from user memory unbinds stream 0.
    EXPECT_EQ(device->state().streams[0].buffer, nullptr);
    ASSERT_EQ(device->end_scene(), ok);
    EXPECT_TRUE(device->draw_calls().empty());
}

TEST_F(DrawTest, DrawsOutsideTheBoundDataAreRefused)
{
    ASSERT_EQ(device->begin_scene(), ok);
    // Nothing is bound yet, so even a valid range is refused.
    EXPECT_EQ(device->draw_primitive(PrimitiveType::triangle_list, 0, 1), error::invalid_call) << "nothing bound";
    bind_all();
    // With 6 vertices, start 4 and one triangle reach vertex 6, one past the end. Six indices from
    // start 3 need index slots 3 to 8 of 6. Indices reach 3, so a declared count of 3 vertices,
    // covering 0 to 2, is too small. With a minimum index of 1, index 0 lies below the range. Base
    // vertex 3 plus 4 vertices reaches vertex 6.
    const struct {
        const char* name;
        std::function<Result()> draw;
    } cases[] = {
        {"past the vertex buffer", [&] { return device->draw_primitive(PrimitiveType::triangle_list, 4, 1); }},
        {"no primitives", [&] { return device->draw_primitive(PrimitiveType::triangle_list, 0, 0); }},
        {"bad primitive type", [&] { return device->draw_primitive(static_cast<PrimitiveType>(9), 0, 1); }},
        {"past the index buffer",
         [&] { return device->draw_indexed_primitive(PrimitiveType::triangle_list, 0, 0, 4, 3, 2); }},
        {"an index above the declared range",
         [&] { return device->draw_indexed_primitive(PrimitiveType::triangle_list, 0, 0, 3, 0, 2); }},
        {"an index below the declared range",
         [&] { return device->draw_indexed_primitive(PrimitiveType::triangle_list, 0, 1, 3, 0, 1); }},
        {"vertex range past the buffer",
         [&] { return device->draw_indexed_primitive(PrimitiveType::triangle_list, 3, 0, 4, 0, 2); }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.draw(), error::invalid_call) << c.name;

    void* data = nullptr;
    // A locked buffer cannot be drawn from.
    ASSERT_EQ(vertices->lock(0, 0, &data, 0), ok);
    EXPECT_EQ(device->draw_primitive(PrimitiveType::triangle_list, 0, 1), error::invalid_call)
        << "a locked buffer cannot be drawn";
    ASSERT_EQ(vertices->unlock(), ok);
    // A format of 0 means no vertex format.
    ASSERT_EQ(device->set_fvf(0), ok);
    EXPECT_EQ(device->draw_primitive(PrimitiveType::triangle_list, 0, 1), error::invalid_call) << "no vertex format";
    ASSERT_EQ(device->end_scene(), ok);
    // Refused draws leave no record.
    EXPECT_TRUE(device->draw_calls().empty());
}

TEST_F(DrawTest, UserPrimitivesAreCopiedAndUnbindStreamZero)
{
    bind_all();
    ASSERT_EQ(device->set_fvf(fvf::xyz), ok);
    // Three positions of 12 bytes each; with 12 passed as the stride, 36 bytes are copied.
    float triangle[9] = {0, 0, 0, 1, 1, 1, 1, 0, 1};
    ASSERT_EQ(device->begin_scene(), ok);
    ASSERT_EQ(device->draw_primitive_up(PrimitiveType::triangle_list, 1, triangle, 12), ok);
    ASSERT_EQ(device->end_scene(), ok);
    // Changing the caller's array after the draw leaves the record as it was, which shows that the
    // vertices were copied.
    triangle[0] = 99;
    ASSERT_EQ(device->draw_calls().size(), 1u);
    const DrawCall& call = device->draw_calls()[0];
    EXPECT_EQ(call.kind, DrawKind::user_primitive);
    ASSERT_EQ(call.user_vertices.size(), 36u);
    float first = 1;
    std::memcpy(&first, call.user_vertices.data(), 4);
    EXPECT_EQ(first, 0.0f);
    // Stream 0 is unbound after a draw from user memory, so a later indexed draw needs it bound
    // again.
    EXPECT_EQ(device->state().streams[0].buffer, nullptr);
}

TEST_F(DeviceTest, ClearFillsTheViewportInTheTargetFormat)
{
    // The viewport at x = 2, y = 1, 3 wide and 2 high, covers pixels 2 to 4 across and 1 to 2
    // down.
    ASSERT_EQ(device->set_viewport({2, 1, 3, 2, 0, 1}), ok);
    ASSERT_EQ(device->clear(0, nullptr, clear_flags::target | clear_flags::zbuffer, 0x80FF4020u, 0.25f, 0), ok);
    const Surface* target = device->back_buffer();
    // The byte address of a pixel: pitch bytes per row, 4 bytes per pixel.
    auto pixel = [&](uint32_t x, uint32_t y) { return target->pixels() + y * target->pitch() + x * 4; };
    const uint8_t cleared[4] = {0x20, 0x40, 0xFF, 0xFF}; // B, G, R, X written as ones
    // The viewport's corners were cleared; the checks below look at pixels just outside its left,
    // right and bottom edges.
    EXPECT_EQ(std::memcmp(pixel(2, 1), cleared, 4), 0);
    EXPECT_EQ(std::memcmp(pixel(4, 2), cleared, 4), 0);
    const uint8_t untouched[4] = {0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(pixel(1, 1), untouched, 4), 0);
    EXPECT_EQ(std::memcmp(pixel(5, 1), untouched, 4), 0);
    EXPECT_EQ(std::memcmp(pixel(2, 3), untouched, 4), 0);

    const Surface* depth = device->state().depth_stencil;
    ASSERT_NE(depth, nullptr);
    // Depth holds one float per pixel with rows of 640: pixel (2, 1) took 0.25, while (0, 0),
    // outside the viewport, keeps the initial 1.
    EXPECT_EQ(depth->depth()[1 * 640 + 2], 0.25f);
    EXPECT_EQ(depth->depth()[0], 1.0f);

    const platform::Rect rect{0, 0, 640, 480};
    // A rect over the whole surface is clipped to the viewport still in force, so only that 3x2
    // block changes, its first byte becoming 0xFF.
    ASSERT_EQ(device->clear(1, &rect, clear_flags::target, 0xFF0000FFu, 1.0f, 0), ok);
    EXPECT_EQ(std::memcmp(pixel(1, 1), untouched, 4), 0) << "rects are clipped to the viewport";
    EXPECT_EQ(pixel(3, 2)[0], 0xFF);

    EXPECT_EQ(device->clear(0, nullptr, clear_flags::stencil, 0, 1.0f, 0), error::invalid_call)
        << "D24X8 has no stencil";
    // A depth outside 0 to 1 is refused, and so is a depth clear with no depth surface bound.
    EXPECT_EQ(device->clear(0, nullptr, clear_flags::zbuffer, 0, 1.5f, 0), error::invalid_call);
    ASSERT_EQ(device->set_depth_stencil_surface(nullptr), ok);
    EXPECT_EQ(device->clear(0, nullptr, clear_flags::zbuffer, 0, 1.0f, 0), error::invalid_call);
}

TEST_F(DeviceTest, ClearWritesDepthOnlyWhereItMayHoldAnotherValue)
{
    // The device skips a depth clear when the whole surface already holds exactly that bit
    // pattern; a pixel marked behind its back shows whether the write happened.
    Surface* depth = device->state().depth_stencil;
    ASSERT_NE(depth, nullptr);
    const size_t pixel = 100 * 640 + 200;
    // A mark put into the depth memory behind the device's back shows whether a clear writes it.
    constexpr float kMark = 0.125f;
    const auto clear_marked = [&](float z) {
        (void)depth->depth(); // recorded work is drawn first
        depth->recorded_depth()[pixel] = kMark;
        EXPECT_EQ(device->clear(0, nullptr, clear_flags::target | clear_flags::zbuffer, 0xFF000000u, z, 0), ok);
        EXPECT_EQ(device->present(), ok);
        // Compared as bit patterns, so 0 and -0 count as different values.
        return std::bit_cast<uint32_t>(depth->depth()[pixel]);
    };
    const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };

    // Depth starts at 1 everywhere: clearing it to 1 (every frame of a game that draws without
    // writing depth) leaves it alone; the colours are cleared all the same.
    EXPECT_EQ(clear_marked(1.0f), bits(kMark));
    const uint8_t* colour = device->back_buffer()->pixels() + 100 * device->back_buffer()->pitch() + 200 * 4;
    EXPECT_EQ(colour[3], 0xFF) << "the colours were cleared";
    const struct {
        const char* what;
        float z;
        bool written;
    } cases[] = {
        {"another value", 0.5f, true},
        {"the same value again", 0.5f, false},
        {"zero", 0.0f, true},
        {"negative zero, another bit pattern", -0.0f, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clear_marked(c.z), c.written ? bits(c.z) : bits(kMark)) << c.what;

    // A clear of part of the surface to another value: the whole is not one value any more.
    const platform::Rect corner{0, 0, 8, 8};
    // A partial clear to 0.25 leaves the surface holding mixed values, so the next full clear to
    // -0 writes again, even though -0 was the last value for the whole surface.
    ASSERT_EQ(device->clear(1, &corner, clear_flags::zbuffer, 0, 0.25f, 0), ok);
    EXPECT_EQ(clear_marked(-0.0f), bits(-0.0f));
    EXPECT_EQ(bits(depth->depth()[0]), bits(-0.0f));
    EXPECT_EQ(clear_marked(-0.0f), bits(kMark)) << "one value again";

    // A draw that writes depth (a triangle over the whole viewport at 0.75, identity
    // transforms): the next clear writes it again, whatever it was cleared to before.
    const float triangle[9] = {-1, -1, 0.75f, -1, 3, 0.75f, 3, -1, 0.75f};
    ASSERT_EQ(device->set_fvf(fvf::xyz), ok);
    ASSERT_EQ(device->set_render_state(RenderState::cull_mode, cull::none), ok);
    ASSERT_EQ(device->set_render_state(RenderState::zfunc, compare::always), ok);
    ASSERT_EQ(device->begin_scene(), ok);
    ASSERT_EQ(device->draw_primitive_up(PrimitiveType::triangle_list, 1, triangle, 12), ok);
    ASSERT_EQ(device->end_scene(), ok);
    ASSERT_EQ(device->present(), ok);
    ASSERT_EQ(depth->depth()[pixel + 1], 0.75f) << "the draw wrote depth";
    EXPECT_EQ(clear_marked(-0.0f), bits(-0.0f));
    EXPECT_EQ(bits(depth->depth()[pixel + 1]), bits(-0.0f));
}

TEST_F(FactoryTest, ClearWritesSixteenBitTargets)
{
    // A 16-bit target of 640 pixels has a pitch of 1280 bytes.
    PresentParameters parameters = windowed_parameters(Format::r5g6b5, Format::d16);
    configuration().adapters[0].display_mode.format = Format::r5g6b5;
    Device* device = nullptr;
    ASSERT_EQ(factory->create_device(0, DeviceType::hal, window, create_flags::software_vertex_processing, &parameters,
                                     &device),
              ok);
    // 0xFFFF0000 packs into five-six-five as 0xF800, stored low byte first as 0x00 then 0xF8; the
    // last pixel, in row 479 at byte 639 * 2, matches.
    ASSERT_EQ(device->clear(0, nullptr, clear_flags::target, 0xFFFF0000u, 1.0f, 0), ok);
    const Surface* target = device->back_buffer();
    EXPECT_EQ(target->pitch(), 1280u);
    EXPECT_EQ(target->pixels()[0], 0x00);
    EXPECT_EQ(target->pixels()[1], 0xF8);
    EXPECT_EQ(target->pixels()[479 * 1280 + 639 * 2 + 1], 0xF8);
    device->release();
}

TEST_F(DeviceTest, PresentHandsTheBackBufferToTheHandler)
{
    int calls = 0;
    // The handler receives each present with its device and back buffer, and its result becomes
    // present's result; on its second call it returns fail.
    set_present_handler([&](Device& presenting, const Surface& back_buffer) {
        ++calls;
        EXPECT_EQ(&presenting, device);
        EXPECT_EQ(&back_buffer, device->back_buffer());
        return calls == 2 ? error::fail : ok;
    });
    EXPECT_EQ(device->present(), ok);
    EXPECT_EQ(device->present(), error::fail) << "the handler's result";
    // A scripted failure returns invalid_call without calling the handler, so calls stays at 2.
    script_failure(Call::present);
    EXPECT_EQ(device->present(), error::invalid_call);
    EXPECT_EQ(calls, 2);
    // A scripted begin_scene failure leaves the device outside a scene and covers one call only,
    // since the next begin_scene succeeds.
    script_failure(Call::begin_scene);
    EXPECT_EQ(device->begin_scene(), error::invalid_call);
    EXPECT_FALSE(device->in_scene());
    EXPECT_EQ(device->begin_scene(), ok);
    EXPECT_EQ(device->end_scene(), ok);
}

TEST_F(DeviceTest, TargetsAreReferenceCounted)
{
    Surface* target = nullptr;
    // get_render_target adds a reference that the caller must release; there is no target at index
    // 1, and the output is set to null.
    ASSERT_EQ(device->get_render_target(0, &target), ok);
    EXPECT_EQ(target, device->back_buffer());
    EXPECT_EQ(device->get_render_target(1, &target), error::invalid_call);
    EXPECT_EQ(target, nullptr);
    target = device->back_buffer();
    EXPECT_EQ(target->release(), 0u) << "the caller held one reference";

    Surface* depth = nullptr;
    // With no depth surface bound, the getter reports not_found and sets its output to null, even
    // though it held a pointer before.
    ASSERT_EQ(device->get_depth_stencil_surface(&depth), ok);
    ASSERT_EQ(device->set_depth_stencil_surface(nullptr), ok);
    Surface* none = depth;
    EXPECT_EQ(device->get_depth_stencil_surface(&none), error::not_found);
    EXPECT_EQ(none, nullptr);
    // Binds the surface again, then drops the reference the getter added.
    ASSERT_EQ(device->set_depth_stencil_surface(depth), ok);
    depth->release();

    Surface* small = nullptr;
    // A 2x2 lockable render target.
    ASSERT_EQ(device->create_render_target(2, 2, Format::x8r8g8b8, multisample::none, 0, true, &small, nullptr), ok);
    ASSERT_EQ(device->set_viewport({10, 10, 20, 20, 0, 1}), ok);
    // Binding a target resets the viewport to that target's full size, 2 wide here.
    ASSERT_EQ(device->set_render_target(0, small), ok);
    EXPECT_EQ(device->state().viewport.width, 2u) << "a new target resets the viewport";
    // A null target, a depth surface and slot 1 are all refused.
    EXPECT_EQ(device->set_render_target(0, nullptr), error::invalid_call);
    EXPECT_EQ(device->set_render_target(0, depth), error::invalid_call) << "not a render target";
    EXPECT_EQ(device->set_render_target(1, small), error::invalid_call);

    // Bound, the target outlives the caller's reference.
    const uint32_t live = live_object_count();
    EXPECT_EQ(small->release(), 0u);
    EXPECT_EQ(live_object_count(), live);
    // Binding the back buffer again drops the device's hold on the small target, and the live
    // count falls by one.
    ASSERT_EQ(device->set_render_target(0, device->back_buffer()), ok);
    EXPECT_EQ(live_object_count(), live - 1);
}

class DeviceLossTest : public DeviceTest {};

TEST_F(DeviceLossTest, LostThenNotResetThenOperational)
{
    EXPECT_EQ(device->test_cooperative_level(), ok);
    // Marks the device as lost: cooperative-level checks and presents report device_lost until it
    // can be reset.
    lose_devices();
    EXPECT_EQ(device->test_cooperative_level(), error::device_lost);
    EXPECT_EQ(device->present(), error::device_lost);
    PresentParameters parameters = windowed_parameters();
    EXPECT_EQ(device->reset(&parameters), error::device_lost) << "a lost device cannot be reset yet";
    EXPECT_EQ(device->begin_scene(), ok) << "drawing goes on unseen";
    EXPECT_EQ(device->end_scene(), ok);

    // Once resettable, the device reports device_not_reset, present still fails, and a reset
    // brings it back.
    make_devices_resettable();
    EXPECT_EQ(device->test_cooperative_level(), error::device_not_reset);
    EXPECT_EQ(device->present(), error::device_lost);
    ASSERT_EQ(device->reset(&parameters), ok);
    EXPECT_EQ(device->test_cooperative_level(), ok);
    EXPECT_EQ(device->present(), ok);
}

TEST_F(DeviceLossTest, ResetFailsWhileDefaultPoolResourcesAreHeld)
{
    VertexBuffer* dynamic = nullptr;
    // A dynamic vertex buffer and a render-target texture in the default pool, plus the
    // back-buffer reference from get_render_target, are the three holds that block a reset; the
    // managed texture is not counted.
    ASSERT_EQ(device->create_vertex_buffer(64, usage::write_only | usage::dynamic, 0x142, Pool::default_pool, &dynamic,
                                           nullptr),
              ok);
    Texture* target_texture = nullptr;
    ASSERT_EQ(device->create_texture(64, 64, 1, usage::render_target, Format::x8r8g8b8, Pool::default_pool,
                                     &target_texture, nullptr),
              ok);
    Texture* managed = nullptr;
    ASSERT_EQ(device->create_texture(4, 4, 0, 0, Format::a8r8g8b8, Pool::managed, &managed, nullptr), ok);
    LockedRect locked;
    ASSERT_EQ(managed->lock_rect(0, &locked, nullptr, 0), ok);
    // A byte written into the managed texture checks that its contents survive the reset.
    static_cast<uint8_t*>(locked.bits)[0] = 0x5A;
    ASSERT_EQ(managed->unlock_rect(0), ok);
    Surface* back_buffer = nullptr;
    ASSERT_EQ(device->get_render_target(0, &back_buffer), ok);

    lose_devices();
    make_devices_resettable();
    PresentParameters parameters = windowed_parameters();
    EXPECT_EQ(device->default_resources_held(), 3u);
    EXPECT_EQ(device->reset(&parameters), error::invalid_call);
    EXPECT_EQ(device->test_cooperative_level(), error::device_not_reset);

    // Released one by one, the last holder still blocks the reset.
    dynamic->release();
    target_texture->release();
    // Releasing those two still leaves one default-pool hold.
    EXPECT_EQ(device->reset(&parameters), error::invalid_call) << "the back buffer reference";
    back_buffer->release();
    EXPECT_EQ(device->default_resources_held(), 0u);
    ASSERT_EQ(device->reset(&parameters), ok);

    ASSERT_EQ(managed->lock_rect(0, &locked, nullptr, 0), ok);
    EXPECT_EQ(static_cast<uint8_t*>(locked.bits)[0], 0x5A) << "managed contents survive";
    ASSERT_EQ(managed->unlock_rect(0), ok);
    managed->release();
}

TEST_F(DeviceLossTest, ResetRestoresDefaultsAndDropsBindings)
{
    Texture* texture = nullptr;
    ASSERT_EQ(device->create_texture(4, 4, 1, 0, Format::a8r8g8b8, Pool::managed, &texture, nullptr), ok);
    ASSERT_EQ(device->set_texture(0, texture), ok);
    ASSERT_EQ(device->set_render_state(RenderState::lighting, 0), ok);
    ASSERT_EQ(device->set_sampler_state(0, SamplerState::min_filter, texture_filter::linear), ok);
    ASSERT_EQ(device->set_transform(TransformState::world, scaling(3)), ok);
    ASSERT_EQ(device->light_enable(0, true), ok);
    ASSERT_EQ(device->begin_scene(), ok);

    // The window grew: a reset with size 0 follows the client area.
    platform::move_window(window, 0, 0, 800, 600);
    PresentParameters parameters = windowed_parameters();
    // The reset writes 800 back into parameters and sizes the back buffer and the viewport to the
    // new client area.
    ASSERT_EQ(device->reset(&parameters), ok);
    EXPECT_EQ(parameters.back_buffer_width, 800u);
    EXPECT_EQ(device->back_buffer()->height(), 600u);
    EXPECT_EQ(device->state().viewport.width, 800u);
    // The reset ends the scene, unbinds textures, returns states and transforms to their defaults
    // and removes every light.
    EXPECT_FALSE(device->in_scene());
    EXPECT_EQ(device->state().textures[0], nullptr);
    EXPECT_EQ(device->state().render_states[static_cast<uint32_t>(RenderState::lighting)], 1u);
    EXPECT_EQ(device->state().sampler_states[0][static_cast<uint32_t>(SamplerState::min_filter)],
              texture_filter::point);
    EXPECT_TRUE(device->state().lights.empty());
    Matrix world;
    ASSERT_EQ(device->get_transform(TransformState::world, &world), ok);
    EXPECT_EQ(world, Matrix{});
    texture->release();
}

TEST_F(DeviceLossTest, AMinimisedWindowKeepsAOnePixelBackBuffer)
{
    platform::show_window(window, platform::sw::MINIMIZE);
    PresentParameters parameters = windowed_parameters();
    // A minimised window's back buffer is kept at 1x1, and clears on it still succeed.
    ASSERT_EQ(device->reset(&parameters), ok);
    EXPECT_EQ(device->back_buffer()->width(), 1u);
    EXPECT_EQ(device->back_buffer()->height(), 1u);
    EXPECT_EQ(device->clear(0, nullptr, clear_flags::target | clear_flags::zbuffer, 0, 1.0f, 0), ok);
}

TEST_F(DeviceLossTest, AScriptedResetFailureLeavesTheDeviceWaitingForReset)
{
    // The failure covers the next reset only; the device then waits in device_not_reset until the
    // retry succeeds.
    script_failure(Call::reset, {.result = error::device_lost});
    PresentParameters parameters = windowed_parameters();
    EXPECT_EQ(device->reset(&parameters), error::device_lost);
    EXPECT_EQ(device->test_cooperative_level(), error::device_not_reset);
    ASSERT_EQ(device->reset(&parameters), ok) << "the next frame's retry";
    EXPECT_EQ(device->test_cooperative_level(), ok);

    PresentParameters bad = windowed_parameters(Format::r8g8b8);
    // r8g8b8 is refused as a back-buffer format, and the refusal keeps the x8r8g8b8 buffers in
    // place.
    EXPECT_EQ(device->reset(&bad), error::invalid_call);
    EXPECT_EQ(device->back_buffer()->format(), Format::x8r8g8b8) << "a refused reset keeps the old buffers";
}

TEST_F(DeviceLossTest, ReleasingTheDeviceBeforeItsResourcesIsSafe)
{
    Texture* texture = nullptr;
    // Zero levels gives a full chain, so level 1 exists for the lock below.
    ASSERT_EQ(device->create_texture(8, 8, 0, 0, Format::a8r8g8b8, Pool::managed, &texture, nullptr), ok);
    ASSERT_EQ(device->set_texture(1, texture), ok);
    // The device is released while the texture is still bound to stage 1; the texture must still
    // lock, unlock and release on its own.
    EXPECT_EQ(device->release(), 0u);
    device = nullptr;
    LockedRect locked;
    ASSERT_EQ(texture->lock_rect(1, &locked, nullptr, 0), ok);
    ASSERT_EQ(texture->unlock_rect(1), ok);
    EXPECT_EQ(texture->release(), 0u);
}

TEST_F(DeviceTest, AvailableTextureMemoryCountsDefaultPoolResources)
{
    // Managed textures do not count against available memory; a 256x256 default-pool target at 4
    // bytes per pixel takes 262144 bytes until it is released.
    const uint32_t before = device->get_available_texture_mem();
    EXPECT_GT(before, 0u);
    Texture* managed = nullptr;
    ASSERT_EQ(device->create_texture(256, 256, 1, 0, Format::a8r8g8b8, Pool::managed, &managed, nullptr), ok);
    EXPECT_EQ(device->get_available_texture_mem(), before);
    Texture* target = nullptr;
    ASSERT_EQ(device->create_texture(256, 256, 1, usage::render_target, Format::x8r8g8b8, Pool::default_pool, &target,
                                     nullptr),
              ok);
    EXPECT_EQ(device->get_available_texture_mem(), before - 256u * 256u * 4u);
    target->release();
    EXPECT_EQ(device->get_available_texture_mem(), before);
    managed->release();
}

} // namespace
