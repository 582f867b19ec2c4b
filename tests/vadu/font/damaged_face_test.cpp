// Text nodes over a damaged face file: glyphs that do not load are left out (or shown as
// the face's missing glyph) and the face file is named once in the log; a face file that
// cannot be read at all is the bad resource named.

#include "font_fixture.h"

#include "support/damaged_face.h"
#include "vadu/lib3d/hard/render_list.h"

namespace font_test {
namespace {

using node::Text;

std::string face_bytes()
{
    std::ifstream in(FONT_TEST_FACE, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool lit(const MemoryTexture& texture)
{
    for (uint8_t byte : texture.pixels) {
        if (byte != 0)
            return true;
    }
    return false;
}

class DamagedFaceNodeTest : public FontTest {
protected:
    void render(Text& text)
    {
        hard::RenderList list;
        text.render_to_list(hardware_, list);
    }

    std::unique_ptr<Text> text_in(const std::string& font, const std::u16string& words)
    {
        auto text = std::make_unique<Text>(vadu::Atom("T"), nullptr);
        text->set_font(font.c_str());
        text->set_text(vadu::WString(words.c_str()), false);
        return text;
    }
};

// A face whose glyphs never load (its font program fails): every kind of text over it is
// measured and drawn, frame after frame, as nothing, and the face file gets one line,
// however many fonts name it and however they spell it.
TEST_F(DamagedFaceNodeTest, TextOverAFaceWhoseGlyphsNeverLoadGoesOnAndTheFileIsNamedOnce)
{
    write("data/fonts/broken.ttf", test_support::with_broken_font_program(face_bytes()));
    write("data/fonts/plain.font", "<TrueTypeFont Face=\"data/fonts/broken.ttf\" Size=\"20\"/>");
    write("data/fonts/shadow.font",
          "<TrueTypeFont Face=\"Data\\Fonts\\Broken.TTF\" Size=\"18\" Shadow=\"true\" ShadowOffset=\"2 2\"/>");
    write("data/fonts/outline.font",
          "<TrueTypeFont Face=\"data/fonts/broken.ttf\" Size=\"24\" Outline=\"true\" OutlineWidth=\"2\"/>");
    write("data/fonts/score.symdict",
          "<SymbolAtlas><Font Name=\"data/fonts/outline.font\"/><Dictionary Value=\"0123456789\"/></SymbolAtlas>");
    for (int frame = 0; frame < 3; ++frame) {
        for (const char* font :
             {"data/fonts/plain.font", "data/fonts/shadow.font", "data/fonts/outline.font", "data/fonts/score.symdict"}) {
            SCOPED_TRACE(std::string(font) + " in frame " + std::to_string(frame));
            const size_t before = hardware_.textures.size();
            ASSERT_NO_THROW({
                auto text = text_in(font, u"Play 120");
                text->get_width(text->get_text());
                text->get_height();
                text->get_extent();
                render(*text);
                // The text's picture (an atlas has two), all alive while the text is.
                ASSERT_GT(hardware_.textures.size(), before);
                for (size_t i = before; i < hardware_.textures.size(); ++i)
                    EXPECT_FALSE(lit(*hardware_.textures[i]));
                text->set_text(vadu::WString(u"Zen 42"), false);
                render(*text);
                EXPECT_FALSE(lit(*hardware_.textures.back()));
            });
        }
    }

    const std::string log = log_.text();
    EXPECT_EQ(log_.count("TrueTypeFont: \"data/fonts/broken.ttf\" is damaged: glyph "), 1u) << log;
    EXPECT_EQ(log_.count("is damaged"), 1u) << log;
    EXPECT_NE(log.find(" cannot be loaded: FreeType error: 0x88 - found ENDF opcode in execution stream while "
                       "measuring text; "),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(".cpp"), std::string::npos) << log;
}

// One glyph that does not load shows as the face's missing-glyph box (the glyph of a
// character the face lacks, U+FFFF), in place, and the file is named.
TEST_F(DamagedFaceNodeTest, AGlyphThatCannotLoadShowsAsTheMissingGlyphBox)
{
    write("data/fonts/cut.ttf", test_support::with_glyph_program_cut(face_bytes(), U'A'));
    write("data/fonts/cut.font", "<TrueTypeFont Face=\"data/fonts/cut.ttf\" Size=\"20\"/>");
    auto damaged = text_in("data/fonts/cut.font", u"A");
    auto missing = text_in("data/fonts/cut.font", u"\uFFFF");
    render(*damaged);
    render(*missing);
    ASSERT_EQ(hardware_.textures.size(), 2u);
    const MemoryTexture& drawn = *hardware_.textures[0];
    const MemoryTexture& box = *hardware_.textures[1];
    EXPECT_TRUE(lit(drawn));
    EXPECT_EQ(drawn.width_, box.width_);
    EXPECT_EQ(drawn.height_, box.height_);
    EXPECT_EQ(drawn.pixels, box.pixels);
    EXPECT_EQ(damaged->get_extent(), missing->get_extent());
    EXPECT_EQ(log_.count("TrueTypeFont: \"data/fonts/cut.ttf\" is damaged: glyph "), 1u) << log_.text();
}

// A face file that changes under the game so that it cannot be opened again: the text
// that needs it next stops with the face file named, whether it is measured or drawn.
TEST_F(DamagedFaceNodeTest, AFaceThatCannotBeOpenedAgainIsTheBadResourceNamed)
{
    struct Case {
        const char* what;
        std::function<void(Text&)> use;
    };
    const Case cases[] = {
        {"measured", [](Text& text) { text.get_width(text.get_text()); }},
        {"drawn", [this](Text& text) { render(text); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three faces: the cache keeps two open, so the first is closed by the time the
        // other two have been measured.
        std::vector<std::unique_ptr<Text>> texts;
        for (const std::string name : {"first", "second", "third"}) {
            const std::string face = std::string("data/fonts/") + c.what + "-" + name + ".ttf";
            write(face, face_bytes());
            write(std::string("data/fonts/") + c.what + "-" + name + ".font",
                  "<TrueTypeFont Face=\"" + face + "\" Size=\"20\"/>");
            texts.push_back(text_in(std::string("data/fonts/") + c.what + "-" + name + ".font", u"Loaded"));
            texts.back()->get_width(texts.back()->get_text());
        }
        write(std::string("data/fonts/") + c.what + "-first.ttf", "no longer a TrueType face");
        texts[0]->set_text(vadu::WString(u"Changed"), false);
        try {
            c.use(*texts[0]);
            ADD_FAILURE() << "no error";
        } catch (const vadu::GluckBadResource& error) {
            EXPECT_EQ(to_std(error.get_resource().get_text()), std::string("data/fonts/") + c.what + "-first.ttf");
            const std::string description = to_std(error.get_description());
            EXPECT_EQ(description.rfind("The TrueType face cannot be read: FreeType error: 0x", 0), 0u) << description;
            EXPECT_NE(description.find(" while opening the face"), std::string::npos) << description;
        }
    }
}

} // namespace
} // namespace font_test
