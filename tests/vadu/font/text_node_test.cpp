/*
 * Tests the Text scene node against the fake rendering device from the font fixture. It covers
 * loading and refusing scene attributes, saving and reloading, cloning, and font replacement with
 * font use counts. It also covers the two implementations behind a node: a TrueType one that
 * rasterises the whole block into one texture, and a proportional one that draws one quad per
 * letter from a letter sheet. Each test builds nodes with load_scene or directly, drives them
 * through setters or change_attribute, then inspects what render queued and what the fake device
 * kept (positions, texture coordinates, textures, buffer counts).
 */
#include "font_fixture.h"

#include <functional>

#include "vadu/lib3d/hard/render_list.h"
#include "vadu/lib3d/node/camera.h"

namespace font_test {
namespace {

using node::Text;

// Returns the first child of a loaded scene as a Text; the reference dynamic_cast throws
// std::bad_cast if that child is some other node type, so a wrong scene fails here.
Text& text_of(node::Node& scene)
{
    return dynamic_cast<Text&>(*scene.get_children().front());
}

// Copies size() code units starting at data() into a std::u16string, so gtest can compare and
// print the text against u"" literals.
std::u16string u16(const vadu::WString& text) { return std::u16string(text.data(), text.size()); }

class TextNodeTest : public FontTest {
protected:
    // Both fonts are written before any test body runs. body.font is a TrueType description at
    // size 20 in white. pixel.font is a sheet 32 wide and 8 high at size 8, holding an "A" of
    // width 5 that advances by 6 and a code-10 (line feed) letter of width 1.
    TextNodeTest()
    {
        write_true_type("data/fonts/body.font", "Size=\"20\" Color=\"1 1 1\"");
        write("data/fonts/pixel.font", "<Font Height=\"8\" Width=\"32\" Size=\"8\">"
                                       "<Letter Symbol=\"A\" Width=\"5\" BaseWidth=\"6\"/>"
                                       "<Letter Code=\"10\" Width=\"1\"/></Font>");
    }

    // Renders the node with the fake device and returns the records it queued.
    std::vector<hard::RenderRecord> render(node::Node& node)
    {
        // A fresh list per call keeps records from earlier renders out of the result; the records
        // are returned by value.
        hard::RenderList list;
        node.render_to_list(hardware_, list);
        return list.records;
    }
};

// The Font path differs in case from the file the fixture wrote, yet the node still gets an
// implementation and a positive width, so the font is found.
TEST_F(TextNodeTest, LoadsAttributesFromAScene)
{
    // The \\n and \\t reach the loader as backslash escapes, and loading turns them into a real
    // line feed and tab; VA_MIDDLE maps to node::MIDDLE and JAPANESE to LR_JAPANESE.
    auto scene = load_scene("<Text Name=\"T\" Font=\"data/fonts/Body.font\" Text=\"a\\nb\\tc\" Alignment=\"RIGHT\" "
                            "VAlignment=\"VA_MIDDLE\" Normalize=\"false\" MaxWidth=\"120\" LayoutRules=\"JAPANESE\" "
                            "LineGap=\"6\"/>");
    Text& text = text_of(*scene);
    EXPECT_EQ(u16(text.get_text()), u"a\nb\tc");
    EXPECT_EQ(text.get_params().alignment, node::RIGHT);
    EXPECT_EQ(text.get_params().valignment, node::MIDDLE);
    EXPECT_EQ(text.get_params().normalize, 0);
    EXPECT_EQ(text.get_params().max_width, 120);
    EXPECT_EQ(text.get_params().layout_rules, node::LR_JAPANESE);
    EXPECT_EQ(text.get_params().line_gap, 6);
    ASSERT_NE(text.get_impl(), nullptr);
    // The pending transparency of a loaded node.
    EXPECT_FLOAT_EQ(text.get_impl()->transparency, 0.001f);
    EXPECT_GT(text.get_width(text.get_text()), 0.0f);

    // A text set as an attribute keeps its backslashes.
    text.change_attribute(vadu::Atom("Text"), vadu::WString(u"x\\ny"));
    EXPECT_EQ(u16(text.get_text()), u"x\\ny");
    // A true result says the node accepts CheckLetters as an attribute name.
    EXPECT_TRUE(text.change_attribute(vadu::Atom("CheckLetters"), vadu::WString(u"1")));
}

// One scene element per row: name becomes the gtest instance name, and loads says whether
// load_scene must succeed or throw GluckBadResource.
struct SceneCase {
    const char* name;
    const char* element;
    bool loads;
};

class TextSceneTest : public TextNodeTest, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(TextSceneTest, AcceptsOrRefuses)
{
    const SceneCase& c = GetParam();
    if (c.loads) {
        EXPECT_NO_THROW(load_scene(c.element));
    } else {
        EXPECT_THROW(load_scene(c.element), vadu::GluckBadResource);
    }
}

// Values are matched exactly. Lower-case enum names, words where numbers belong, a negative line
// gap and a missing font file are refused. MIDDLE without its VA_ prefix, a zero line gap and a
// Text with no Font all load.
const SceneCase scene_cases[] = {
    {"LowerCaseAlignment", "<Text Font=\"data/fonts/body.font\" Alignment=\"center\"/>", false},
    {"MiddleWithoutPrefix", "<Text Font=\"data/fonts/body.font\" VAlignment=\"MIDDLE\"/>", true},
    {"UnknownVAlignment", "<Text Font=\"data/fonts/body.font\" VAlignment=\"BOTTOM\"/>", false},
    {"NormalizeYes", "<Text Font=\"data/fonts/body.font\" Normalize=\"yes\"/>", false},
    {"MaxWidthWord", "<Text Font=\"data/fonts/body.font\" MaxWidth=\"wide\"/>", false},
    {"LayoutRulesLower", "<Text Font=\"data/fonts/body.font\" LayoutRules=\"japanese\"/>", false},
    {"LineGapWord", "<Text Font=\"data/fonts/body.font\" LineGap=\"wide\"/>", false},
    {"NegativeLineGap", "<Text Font=\"data/fonts/body.font\" LineGap=\"-2\"/>", false},
    {"NoLineGap", "<Text Font=\"data/fonts/body.font\" LineGap=\"0\"/>", true},
    {"BrokenFont", "<Text Font=\"data/fonts/none.font\"/>", false},
    {"NoFont", "<Text Text=\"x\"/>", true},
};

// Names each instance after its row, e.g. Cases/TextSceneTest.AcceptsOrRefuses/NegativeLineGap;
// gtest needs these names unique and made of identifier characters.
INSTANTIATE_TEST_SUITE_P(Cases, TextSceneTest, ::testing::ValuesIn(scene_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A TrueType text's line gap lies between its lines: a text of two lines grows by it, one
// of one line does not, and a copy keeps it.
TEST_F(TextNodeTest, ALineGapSpacesTheLinesOfATrueTypeText)
{
    auto scene = load_scene("<Node><Text Name=\"Close\" Font=\"data/fonts/body.font\" Text=\"Ab\\nCd\"/>"
                            "<Text Name=\"Apart\" Font=\"data/fonts/body.font\" Text=\"Ab\\nCd\" LineGap=\"9\"/>"
                            "<Text Name=\"One\" Font=\"data/fonts/body.font\" Text=\"Ab\"/>"
                            "<Text Name=\"OneApart\" Font=\"data/fonts/body.font\" Text=\"Ab\" LineGap=\"9\"/></Node>");
    // Searches the whole tree (true) by name; the EXPECT reports which name was not found.
    const auto find = [&scene](const char* name) -> Text& {
        auto* text = dynamic_cast<Text*>(scene->find_child(vadu::Atom(name), true));
        EXPECT_NE(text, nullptr) << name;
        return *text;
    };
    // Two lines have exactly one gap between them, so a gap of 9 adds 9 to the height.
    EXPECT_FLOAT_EQ(find("Apart").get_height(), find("Close").get_height() + 9.0f);
    // A single line has no gap to add, so its height is unchanged.
    EXPECT_FLOAT_EQ(find("OneApart").get_height(), find("One").get_height());
    // The clone must carry LineGap over, since its height matches the original's.
    std::unique_ptr<node::Node> copy(find("Apart").clone());
    EXPECT_FLOAT_EQ(dynamic_cast<Text&>(*copy).get_height(), find("Apart").get_height());
}

TEST_F(TextNodeTest, MissingPhraseGivesThePlaceholder)
{
    // TextId names a phrase that does not exist, so the node shows the fixed placeholder instead
    // of failing to load.
    auto scene = load_scene("<Text Font=\"data/fonts/body.font\" TextId=\"nowhere\"/>");
    EXPECT_EQ(u16(text_of(*scene).get_text()), u"--- Not Found ---");
}

TEST_F(TextNodeTest, TransparencyHidesTheTextButNotTheChildren)
{
    auto scene = load_scene("<Text Font=\"data/fonts/pixel.font\" Text=\"A\">"
                            "<Text Font=\"data/fonts/pixel.font\" Text=\"AA\"/></Text>");
    Text& text = text_of(*scene);
    // One record for the parent's "A" and one for the child's "AA".
    ASSERT_EQ(render(text).size(), 2u);
    // Values near 1, exactly 1 and NaN all hide the node's own letters, while the child still
    // renders: six vertices per letter, so two letters give 12.
    for (double hidden : {0.998, 1.0, std::nan("")}) {
        text.change_attribute(vadu::Atom("Transparency"), hidden);
        const auto records = render(text);
        ASSERT_EQ(records.size(), 1u) << hidden;
        EXPECT_EQ(records[0].vertex_count, 12u); // the child's two letters
    }
}

TEST_F(TextNodeTest, WithoutFontNothingIsDrawnMeasuredOrSaved)
{
    auto scene = load_scene("<Text Text=\"x\"><Node Name=\"Child\"/></Text>");
    Text& text = text_of(*scene);
    EXPECT_EQ(text.get_width(text.get_text()), 0.0f);
    EXPECT_EQ(text.get_height(), 0.0f);
    EXPECT_TRUE(render(text).empty());
    // With no font the node has no implementation, and the Transparency change reports false.
    EXPECT_FALSE(text.change_attribute(vadu::Atom("Transparency"), 0.5));
    const std::string saved = save(text);
    // A node without a font must not write a Font attribute, or the saved scene would name no
    // file.
    EXPECT_EQ(saved.find("Font="), std::string::npos) << saved;
    std::unique_ptr<node::Node> copy(text.clone());
    EXPECT_EQ(u16(dynamic_cast<Text&>(*copy).get_text()), u"x");

    // A node built in code with no font measures zero height, like a loaded one.
    Text built(vadu::Atom("Built"), nullptr);
    EXPECT_EQ(built.get_height(), 0.0f);
}

TEST_F(TextNodeTest, SavesOnlyWhatDiffersFromTheDefaults)
{
    // MaxWidth and Transparency are given, yet the output must omit them; only Font and Text are
    // required. A Shader element must appear even though none was given.
    auto scene = load_scene("<Text Name=\"T\" Font=\"data/fonts/body.font\" Text=\"Hi\" VAlignment=\"TOP\" "
                            "MaxWidth=\"40\" Transparency=\"0.5\"/>");
    const std::string saved = save(text_of(*scene));
    EXPECT_NE(saved.find("Font=\"data/fonts/body.font\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("Text=\"Hi\""), std::string::npos) << saved;
    for (const char* absent : {"Alignment", "Normalize", "MaxWidth", "Transparency", "LayoutRules"})
        EXPECT_EQ(saved.find(absent), std::string::npos) << absent << " in " << saved;
    EXPECT_NE(saved.find("<Shader"), std::string::npos) << saved;

    // Alignment CENTER and Normalize false differ from the defaults and so are written; no Text
    // was given, so none may be saved.
    auto other = load_scene("<Text Font=\"data/fonts/body.font\" Alignment=\"CENTER\" Normalize=\"false\"/>");
    const std::string saved_other = save(text_of(*other));
    EXPECT_NE(saved_other.find("Alignment=\"CENTER\""), std::string::npos) << saved_other;
    EXPECT_NE(saved_other.find("Normalize=\"false\""), std::string::npos) << saved_other;
    EXPECT_EQ(saved_other.find("Text="), std::string::npos) << saved_other;
}

TEST_F(TextNodeTest, ASavedSceneLoadsAgainWithItsTextNodes)
{
    auto scene = load_scene("<Node Name=\"Panel\"><Text Name=\"Title\" Font=\"data/fonts/body.font\" Text=\"Hi\" "
                            "Alignment=\"CENTER\" Position=\"4 5 0\"><Shader><Material Diffuse=\"1 0 0\"/></Shader>"
                            "</Text></Node>");
    const std::string saved = save(*scene);
    EXPECT_NE(saved.find("<Text "), std::string::npos) << saved;
    // The saved text is written to a file and read back through create_from_resource, the same
    // path a scene file takes.
    write("data/saved.xml", saved);
    std::unique_ptr<node::Node> again(
        node::create_from_resource("Again", nullptr, vadu::filesystem::String("data/saved.xml", true)));
    ASSERT_NE(again, nullptr);
    auto* title = dynamic_cast<Text*>(again->find_child("Title", true));
    ASSERT_NE(title, nullptr) << saved;
    // The hierarchy survives the round trip: Title is still a child of Panel.
    EXPECT_EQ(title->get_parent(), again->find_child("Panel", true));
    EXPECT_EQ(u16(title->get_text()), u"Hi");
    EXPECT_EQ(title->get_params().alignment, node::CENTER);
    EXPECT_EQ(title->get_position().x, 4.0f);
    ASSERT_NE(title->get_impl(), nullptr);
    // Saved again, it reads as it did the first time.
    EXPECT_EQ(save(*again), saved);
}

TEST_F(TextNodeTest, TextSettersConvertTheirInput)
{
    Text text(vadu::Atom("T"), nullptr);
    // With the second argument true, the backslash-n pair becomes a line feed; each narrow byte
    // becomes one code unit.
    text.set_text(vadu::String("caf\xE9\\n"), true);
    EXPECT_EQ(u16(text.get_text()), u"caf\u00E9\n");
    // False keeps escapes as written; valid UTF-8 pairs decode to one unit, and an invalid byte
    // becomes U+FFFD.
    text.set_text_utf8(vadu::String("caf\xC3\xA9 \xFF!"), false);
    EXPECT_EQ(u16(text.get_text()), u"caf\u00E9 \uFFFD!");
    // The UTF-8 setter also turns escapes into control characters when asked with true.
    text.set_text_utf8(vadu::String("a\\tb"), true);
    EXPECT_EQ(u16(text.get_text()), u"a\tb");
}

TEST_F(TextNodeTest, SetFontReplacesTheFontHeld)
{
    Text text(vadu::Atom("T"), nullptr);
    text.set_font("data/fonts/body.font");
    ASSERT_NE(text.get_impl(), nullptr);
    // A node built in code starts with a different pending transparency from a loaded one; both
    // values are pinned.
    EXPECT_FLOAT_EQ(text.get_impl()->transparency, 0.0001f);
    text.set_font("data/fonts/pixel.font");
    // Setting a second font releases the first, whose use count drops to zero, while the new one
    // is held once.
    EXPECT_EQ(vadu::font::get_font_use_count("data/fonts/body.font"), 0);
    EXPECT_EQ(vadu::font::get_font_use_count("data/fonts/pixel.font"), 1);
    text.set_text(vadu::WString(u"AA"), false);
    // "AA" advances 6 per letter, 12 in all, and normalising divides by size / height * width = 8
    // / 8 * 32 = 32, giving 0.375.
    EXPECT_FLOAT_EQ(text.get_width(text.get_text()), 2 * 6 * 1.0f / (8.0f / 8.0f * 32.0f));
}

TEST_F(TextNodeTest, ClonesOutliveTheirOriginals)
{
    // Checked for both implementations, since each shares its font data differently.
    for (const char* font : {"data/fonts/body.font", "data/fonts/pixel.font"}) {
        auto original = std::make_unique<Text>(vadu::Atom("T"), nullptr);
        original->set_font(font);
        original->set_text(vadu::WString(u"AA"), false);
        std::unique_ptr<node::Node> copy(original->clone());
        original.reset();
        // The test requires no use count once the original is gone, while the copy still measures
        // a positive width and renders one record.
        EXPECT_EQ(vadu::font::get_font_use_count(font), 0) << font;
        Text& text = dynamic_cast<Text&>(*copy);
        EXPECT_GT(text.get_width(text.get_text()), 0.0f) << font;
        EXPECT_EQ(render(text).size(), 1u) << font;
    }
}

// --- TrueType implementation ---

struct SpanCase {
    const char* name;
    // The node alignment constant given to set_alignment.
    int32_t alignment;
    float left;  // of the quad, in units of the block width
    float right; // likewise
};

class TrueTypeSpanTest : public TextNodeTest, public ::testing::WithParamInterface<SpanCase> {};

// Renders one TrueType block and checks where its single quad starts and ends horizontally for
// each alignment.
TEST_P(TrueTypeSpanTest, QuadSpansFollowTheAlignmentMirroredWithoutParallelCamera)
{
    const SpanCase& c = GetParam();
    Text text(vadu::Atom("T"), nullptr);
    text.set_font("data/fonts/body.font");
    text.set_text(vadu::WString(u"Hello"), false);
    text.set_alignment(c.alignment);
    text.set_valignment(node::BOTTOM_BLOCK);
    ASSERT_EQ(render(text).size(), 1u);
    ASSERT_EQ(hardware_.textures.size(), 1u);
    // w is the block width scaled by 1/72, the unit the rows' left and right are given in.
    const float w = text.get_width(text.get_text()) / 72.0f;
    const auto& p = hardware_.keeping.back()->positions;
    // Six vertices of three coordinates: the two triangles of one quad.
    ASSERT_EQ(p.size(), 18u);
    // Vertex 0 is (x0, y0), vertex 2 is (x1, y0); no camera counts as a perspective one.
    EXPECT_NEAR(p[0], c.left * w, 1e-5f);
    EXPECT_NEAR(p[6], c.right * w, 1e-5f);
    // With BOTTOM_BLOCK, the quad's lower edge y0 lies on the node's origin.
    EXPECT_NEAR(p[1], 0.0f, 1e-6f);
}

const SpanCase span_cases[] = {
    {"Left", node::LEFT, 0.0f, -1.0f},
    {"Center", node::CENTER, 0.5f, -0.5f},
    {"Right", node::RIGHT, 1.0f, 0.0f},
};

INSTANTIATE_TEST_SUITE_P(Cases, TrueTypeSpanTest, ::testing::ValuesIn(span_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// What a text covers, in its own units (the pixels a parallel camera draws it in), is the
// quad it is drawn with under a parallel camera (the room above its first line included),
// for every alignment, asked before it is ever drawn, and the same whichever camera drew
// last: none, a perspective one or a parallel one. Scenes that place things by it must not
// depend on what was drawn before.
TEST_F(TextNodeTest, TrueTypeExtentIsItsPictureInPixelsWhicheverCameraDrewLast)
{
    node::CameraParallel parallel(vadu::Atom("Parallel"), nullptr);
    node::CameraPerspective perspective(vadu::Atom("Perspective"), nullptr);
    // prepare_render makes the camera current for later layout queries; the list it fills is
    // thrown away.
    const auto make_current = [this](node::Camera& camera) {
        hard::RenderList list;
        camera.prepare_render(hardware_, list);
    };
    // The temporary camera is made current and then destroyed, so the camera that drew last no
    // longer exists.
    const auto make_none_current = [&make_current] {
        node::CameraParallel gone(vadu::Atom("Gone"), nullptr);
        make_current(gone);
    };
    for (const int32_t alignment : {node::LEFT, node::CENTER, node::RIGHT}) {
        for (const int32_t valignment : {node::TOP, node::MIDDLE, node::BOTTOM_BASELINE, node::BOTTOM_BLOCK}) {
            SCOPED_TRACE(testing::Message() << "alignment " << alignment << ", vertical " << valignment);
            Text text(vadu::Atom("T"), nullptr);
            text.set_font("data/fonts/body.font");
            text.set_text(vadu::WString(u"Hello, gy!"), false);
            text.set_alignment(alignment);
            text.set_valignment(valignment);
            // Each entry pairs a label for the trace with the action that leaves that kind of
            // camera as the last one drawn.
            const struct {
                const char* last;
                std::function<void()> draw;
            } lasts[] = {{"none", make_none_current},
                         {"a perspective camera", [&] { make_current(perspective); }},
                         {"a parallel camera", [&] { make_current(parallel); }}};
            std::vector<std::array<float, 4>> extents;
            // All extents are taken before the text is ever rendered, so none can come from cached
            // render state.
            for (const auto& last : lasts) {
                last.draw();
                extents.push_back(text.get_extent());
            }

            // Only now is the text drawn under the parallel camera, to get the reference quad.
            make_current(parallel);
            ASSERT_EQ(render(text).size(), 1u);
            const auto& p = hardware_.keeping.back()->positions;
            ASSERT_EQ(p.size(), 18u);
            // Folds every vertex's x and y into a bounding box {min x, min y, max x, max y}, the
            // same order get_extent returns.
            std::array<float, 4> quad{p[0], p[1], p[0], p[1]};
            for (size_t i = 0; i < p.size(); i += 3) {
                quad = {std::min(quad[0], p[i]), std::min(quad[1], p[i + 1]), std::max(quad[2], p[i]),
                        std::max(quad[3], p[i + 1])};
            }
            for (size_t k = 0; k < extents.size(); ++k) {
                SCOPED_TRACE(std::string("last drawn: ") + lasts[k].last);
                for (size_t i = 0; i < 4; ++i)
                    EXPECT_NEAR(extents[k][i], quad[i], 1e-4f) << i;
                // The extent's width is exactly the measured width.
                EXPECT_NEAR(extents[k][2] - extents[k][0], text.get_width(text.get_text()), 1e-4f);
                // The extent's height may exceed get_height, because it includes the room above
                // the first line.
                EXPECT_GT(extents[k][3] - extents[k][1], text.get_height() - 1e-4f);
            }
        }
    }
}

TEST_F(TextNodeTest, TrueTypeTextureIsThePowerOfTwoOfTheBlock)
{
    Text text(vadu::Atom("T"), nullptr);
    text.set_font("data/fonts/body.font");
    text.set_text(vadu::WString(u"Power of two"), false);
    render(text);
    ASSERT_EQ(hardware_.textures.size(), 1u);
    const MemoryTexture& texture = *hardware_.textures[0];
    // The width is truncated to int. The texture width must be the one power of two at or above it
    // and below twice it, e.g. 150 gives 256.
    const int width = static_cast<int>(text.get_width(text.get_text()));
    EXPECT_GE(texture.width_, width);
    EXPECT_LT(texture.width_, 2 * width);
    // x & (x - 1) is zero only for powers of two (and zero), which checks both texture sides.
    EXPECT_EQ(texture.width_ & (texture.width_ - 1), 0);
    EXPECT_EQ(texture.height_ & (texture.height_ - 1), 0);
    EXPECT_EQ(hardware_.formats[0], vadu::pictureformat::format_bgra);
    // Something was drawn over the zeroed rows.
    bool lit = false;
    // Starting at index 3 and stepping by 4 reads the alpha byte of each BGRA pixel.
    for (size_t i = 3; i < texture.pixels.size(); i += 4)
        lit = lit || texture.pixels[i] != 0;
    EXPECT_TRUE(lit);
}

TEST_F(TextNodeTest, TrueTypeRasterisesAgainOnlyAfterAChange)
{
    Text text(vadu::Atom("T"), nullptr);
    text.set_font("data/fonts/body.font");
    text.set_text(vadu::WString(u"Once"), false);
    // The draw count lives on the implementation, so a cast to the TrueType type reaches it.
    auto& impl = dynamic_cast<node::TrueTypeTextImpl&>(*text.get_impl());
    render(text);
    render(text);
    // A second render with nothing changed reuses the texture.
    EXPECT_EQ(impl.get_draw_count(), 1u);
    // Measuring does not rasterise.
    text.get_width(text.get_text());
    EXPECT_EQ(impl.get_draw_count(), 1u);
    // Changing the text, and then the maximum width, each forces exactly one new rasterisation.
    text.set_text(vadu::WString(u"Twice"), false);
    render(text);
    EXPECT_EQ(impl.get_draw_count(), 2u);
    text.set_max_width(10);
    render(text);
    EXPECT_EQ(impl.get_draw_count(), 3u);
}

TEST_F(TextNodeTest, ABlockBeyondTheDeviceLimitDrawsNothing)
{
    Text text(vadu::Atom("T"), nullptr);
    text.set_font("data/fonts/body.font");
    // 800 W's make a block wider than the fake device allows in one texture.
    text.set_text(vadu::WString(std::u16string(800, u'W').c_str()), false);
    EXPECT_TRUE(render(text).empty());
    EXPECT_TRUE(render(text).empty());
    const std::string log = log_.text();
    EXPECT_NE(log.find("does not fit a texture"), std::string::npos) << log;
    // find equal to rfind means the message was logged once, although rendering was tried twice.
    EXPECT_EQ(log.find("does not fit a texture"), log.rfind("does not fit a texture")) << log;
}

TEST_F(TextNodeTest, DevicesAddedAndRemovedMakeAndFreeTheirData)
{
    for (const char* font : {"data/fonts/body.font", "data/fonts/pixel.font"}) {
        Text text(vadu::Atom("T"), nullptr);
        text.set_font(font);
        text.set_text(vadu::WString(u"A"), false);
        // A device added while the text exists gets its own buffer at once, and removing it frees
        // that buffer without touching hardware_'s count.
        TextHardware second;
        const int before = hardware_.buffers.created;
        hard::Manager::add_hardware(&second);
        EXPECT_EQ(second.buffers.created, 1) << font;
        EXPECT_EQ(render(text).size(), 1u);
        hard::Manager::notify_remove_hardware(&second);
        EXPECT_EQ(second.buffers.destroyed, 1) << font;
        EXPECT_EQ(hardware_.buffers.created, before);

        // Once removed, the device has no data for the node, so rendering to it throws a Gluck
        // from find_data.
        const vadu::Gluck error = expect_gluck([&] {
            hard::RenderList list;
            text.render_to_list(second, list);
        });
        EXPECT_EQ(to_std(error.get_description()), "Data not found");
        EXPECT_NE(to_std(error.get_function()).find("::find_data"), std::string::npos);
    }
}

TEST_F(TextNodeTest, TrueTypeDataNotFoundNamesItsDataType)
{
    Text text(vadu::Atom("T"), nullptr);
    text.set_font("data/fonts/body.font");
    // A device that was never added holds no data for the node.
    TextHardware stranger;
    const vadu::Gluck error = expect_gluck([&] {
        hard::RenderList list;
        text.render_to_list(stranger, list);
    });
    // The error names find_data of the data type the TrueType node keeps for each device.
    EXPECT_EQ(to_std(error.get_function()),
              "vadu::HardwareDependentObject<class vadu::lib3d::hard::Manager,"
              "struct vadu::lib3d::node::TrueTypeTextData>::find_data");
}

// --- Proportional implementation ---

TEST_F(TextNodeTest, ProportionalLineFeedsAddLinesAndLetterQuadsFollowThePicture)
{
    auto scene = load_scene("<Text Font=\"data/fonts/pixel.font\" Text=\"A\\nA\" Normalize=\"false\"/>");
    Text& text = text_of(*scene);
    // Without normalising, two lines of the 8-high sheet measure 16.
    EXPECT_FLOAT_EQ(text.get_height(), 16.0f);
    const auto records = render(text);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].vertex_count, 18u); // the line feed is a letter too
    const auto& p = hardware_.keeping.back()->positions;
    const auto& t = hardware_.keeping.back()->texture_coordinates;
    // Three letters (A, line feed, A), six vertices each, three coordinates: 54 floats.
    ASSERT_EQ(p.size(), 54u);
    // LEFT: the first letter starts at 0, its baseline at -(base + 1).
    EXPECT_FLOAT_EQ(p[0], 0.0f);
    EXPECT_FLOAT_EQ(p[1], -1.0f);
    EXPECT_FLOAT_EQ(p[6], 5.0f);
    // Texture coordinates are inset half a texel. The 5-wide "A" maps from 0.5 to 4.5 texels of
    // the 32-wide sheet.
    EXPECT_FLOAT_EQ(t[0], 0.5f / 32.0f);
    EXPECT_FLOAT_EQ(t[4], 0.5f / 32.0f + 4.0f / 32.0f);
    // The line feed's letter advances by its width of 1 after the 6 of "A".
    EXPECT_FLOAT_EQ(p[36], 7.0f);

    // Normalised: scaled by 1 / (size / height * width).
    text.change_attribute(vadu::Atom("Text"), vadu::WString(u"A"));
    // update_layout applies the changed text to the layout.
    text.update_layout();
    auto normalised = load_scene("<Text Font=\"data/fonts/pixel.font\" Text=\"A\"/>");
    // A loaded node normalises by default: "AA" measures 12 / 32.
    EXPECT_FLOAT_EQ(text_of(*normalised).get_width(vadu::WString(u"AA")), 12.0f / 32.0f);
}

TEST_F(TextNodeTest, ProportionalUpdateFailureIsReported)
{
    Text text(vadu::Atom("T"), nullptr);
    text.set_font("data/fonts/pixel.font");
    // The buffer made by set_font is told to refuse its next update, so setting a text reaches
    // that failure.
    hardware_.keeping.back()->refuse = true;
    const vadu::Gluck error = expect_gluck([&] { text.set_text(vadu::WString(u"A"), false); });
    EXPECT_EQ(to_std(error.get_description()), "it->second->update() failed");
    EXPECT_EQ(to_std(error.get_function()), "vadu::lib3d::node::ProportionalTextImpl::on_change_text");
}

} // namespace
} // namespace font_test
