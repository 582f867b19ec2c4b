// Faces that open but whose glyphs do not load: text goes on without those glyphs (or with
// the face's missing glyph in their place), and the face's reporter hears of it once.

#include "text_fixture.h"

#include "support/damaged_face.h"
#include "text/AtlasLayouter.h"
#include "text/Error.h"
#include "text/TextSprite.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using text_test::Canvas;
using text_test::TextTest;

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;

    bool Lit() const
    {
        for (uint32_t pixel : pixels) {
            if (pixel != 0)
                return true;
        }
        return false;
    }
};

// The sprite's block as drawn.
Picture Draw(const TrueText::TextFont& font, const std::u16string& text)
{
    TrueText::TextSprite sprite(font);
    sprite.SetText(text);
    const TrueText::TextSpriteMetrics metrics = sprite.GetMetrics();
    Canvas canvas(metrics.width, metrics.height);
    sprite.Draw(canvas.Buffer(), 0, 0);
    return {metrics.width, metrics.height, canvas.pixels};
}

// The atlas block of the text packed by the strategy, drawn as kind 0 or 1.
Picture DrawAtlas(std::shared_ptr<TrueText::AtlasLayoutStrategy> strategy, int32_t kind, const std::u16string& text)
{
    TrueText::TextObject object(std::move(strategy), kind);
    object.SetText(text);
    const TrueText::TextObjectLayout layout = object.GetLayout();
    Canvas canvas(layout.width, layout.height);
    object.Draw(canvas.Buffer());
    return {layout.width, layout.height, canvas.pixels};
}

class DamagedFaceTest : public TextTest {
protected:
    // A font over the bytes whose reporter keeps what it is told, with the face's name.
    TrueText::TextFont FontOf(const std::string& name, const std::string& bytes, float size = 24.0f)
    {
        auto kept = std::make_shared<const std::string>(bytes);
        auto face = TrueText::MakeFace(
            name, [kept] { return std::make_shared<TrueText::FreeTypeEngineStream>(kept->data(), kept->size()); },
            [this, name](const TrueText::Error& fault) { faults.push_back(name + ": " + fault.what()); });
        TrueText::TextFont font(face);
        font.SetSize(size);
        return font;
    }
    static TrueText::TextFont Outlined(TrueText::TextFont font)
    {
        font.GetOutline().SetEnabled(true);
        font.GetOutline().Set(2.0f, {255, 0, 0, 0});
        return font;
    }
    static TrueText::TextFont Shadowed(TrueText::TextFont font)
    {
        font.GetShadow().SetEnabled(true);
        font.GetShadow().Set(2, 2, {255, 0, 0, 0});
        return font;
    }

    const std::string sans_ = [] {
        const std::vector<char> bytes = text_test::ReadFile(DEJAVU_SANS);
        return std::string(bytes.begin(), bytes.end());
    }();
    std::vector<std::string> faults;
};

// A face none of whose glyphs load (its font program fails): every way of measuring and
// drawing text over it goes on and draws nothing, whether glyphs are cached or not, and
// each face is reported once, in words a player can read.
TEST_F(DamagedFaceTest, TextOverAFaceWhoseGlyphsNeverLoadDrawsNothingAndIsReportedOnce)
{
    const std::string broken = test_support::with_broken_font_program(sans_);
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "glyphs cached" : "glyphs not cached");
        TrueText::TextLibrary::SetGlyphCacheEnabled(cached);
        faults.clear();
        const std::string first = cached ? "first" : "first, uncached";
        const std::string second = cached ? "second" : "second, uncached";
        const TrueText::TextFont font = FontOf(first, broken);
        const TrueText::TextFont other = FontOf(second, broken, 13.0f);
        const std::vector<std::pair<const char*, std::function<Picture()>>> ways = {
            {"plain", [&] { return Draw(font, u"Hello, world\nagain"); }},
            {"shadow", [&] { return Draw(Shadowed(font), u"Hello"); }},
            {"outline", [&] { return Draw(Outlined(font), u"Hello"); }},
            {"other size", [&] { return Draw(other, u"Hello"); }},
            {"atlas", [&] { return DrawAtlas(std::make_shared<TrueText::PlainAtlasStrategy>(font.Impl()), 0, u"0123"); }},
            {"outline atlas",
             [&] {
                 return DrawAtlas(std::make_shared<TrueText::OutlineAtlasStrategy>(Outlined(font).Impl()), 1, u"0123");
             }},
        };
        for (int round = 0; round < 2; ++round) {
            for (const auto& [way, draw] : ways) {
                SCOPED_TRACE(way);
                Picture picture;
                ASSERT_NO_THROW(picture = draw());
                EXPECT_FALSE(picture.Lit());
            }
        }
        ASSERT_EQ(faults.size(), 2u);
        const std::string tail =
            " cannot be loaded: FreeType error: 0x88 - found ENDF opcode in execution stream while measuring text";
        EXPECT_EQ(faults[0].rfind(first + ": glyph ", 0), 0u) << faults[0];
        EXPECT_EQ(faults[1].rfind(second + ": glyph ", 0), 0u) << faults[1];
        for (const std::string& fault : faults) {
            ASSERT_GE(fault.size(), tail.size());
            EXPECT_EQ(fault.substr(fault.size() - tail.size()), tail);
        }
    }
    TrueText::TextLibrary::SetGlyphCacheEnabled(true);
}

// One glyph that does not load is drawn, measured and packed as the face's missing glyph
// (here a character the face lacks, U+FFFF); the face's other glyphs are untouched.
TEST_F(DamagedFaceTest, AGlyphThatCannotLoadShowsAsTheMissingGlyph)
{
    const TrueText::TextFont cut = FontOf("cut", test_support::with_glyph_program_cut(sans_, U'A'));
    const TrueText::TextFont good = Sans(24.0f);
    struct Way {
        const char* name;
        std::function<Picture(const TrueText::TextFont&, const std::u16string&)> draw;
    };
    const Way ways[] = {
        {"plain", [](const TrueText::TextFont& font, const std::u16string& text) { return Draw(font, text); }},
        {"outline",
         [](const TrueText::TextFont& font, const std::u16string& text) { return Draw(Outlined(font), text); }},
        {"atlas",
         [](const TrueText::TextFont& font, const std::u16string& text) {
             return DrawAtlas(std::make_shared<TrueText::PlainAtlasStrategy>(font.Impl()), 0, text);
         }},
        {"outline atlas",
         [](const TrueText::TextFont& font, const std::u16string& text) {
             return DrawAtlas(std::make_shared<TrueText::OutlineAtlasStrategy>(Outlined(font).Impl()), 1, text);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const Picture damaged = way.draw(cut, u"A");
        const Picture missing = way.draw(cut, u"\uFFFF");
        EXPECT_TRUE(damaged.Lit());
        EXPECT_EQ(damaged.width, missing.width);
        EXPECT_EQ(damaged.height, missing.height);
        EXPECT_EQ(damaged.pixels, missing.pixels);
        EXPECT_NE(way.draw(good, u"A").pixels, damaged.pixels);
        EXPECT_EQ(way.draw(cut, u"V").pixels, way.draw(good, u"V").pixels);
    }
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].rfind("cut: glyph ", 0), 0u) << faults[0];
    EXPECT_NE(faults[0].find(" cannot be loaded: FreeType error: 0x"), std::string::npos) << faults[0];
    EXPECT_NE(faults[0].find(" while measuring text"), std::string::npos) << faults[0];
}

} // namespace
