/*
 * Tests how the text library reports errors and how its library, faces and fonts live and die.
 * ErrorTest checks how FreeType codes become messages. TextLibraryTest checks that faces can only
 * be made while a TextLibrary::Creator is in scope. The FaceTest cases run inside the TextTest
 * fixture: they build faces from stream factories and check that bad bytes, duplicate names, bad
 * sizes and faces the cache closed and must reopen all end in TrueText::Error, while other fonts
 * keep working. The tests read each FileFactory's calls count to see how often a face was opened.
 */
#include "text_fixture.h"

#include "text/Error.h"
#include "text/Layouter.h"
#include "text/TextSprite.h"

#include <limits>
#include <stdexcept>

namespace {

using text_test::Canvas;
using text_test::FileFactory;
using text_test::TextTest;

TEST(ErrorTest, FormatsFreeTypeCodes)
{
    // The code is printed as "0x" and two upper-case hex digits, then the message, then " while "
    // and the context.
    EXPECT_EQ(TrueText::FormatFreeTypeError(0x02, "opening the face"),
              u"FreeType error: 0x02 - unknown file format while opening the face");
    EXPECT_EQ(TrueText::FreeTypeErrorMessage(0), u"no error");
    EXPECT_EQ(TrueText::FreeTypeErrorMessage(0xBA), u"Font glyphs corrupted or missing fields");
    // Codes outside the known table all map to "Unknown error": a byte with no entry, a value
    // above a byte, and a negative one.
    for (int code : {0xFE, 0x1000, -1})
        EXPECT_EQ(TrueText::FreeTypeErrorMessage(code), u"Unknown error") << code;
    EXPECT_EQ(TrueText::FormatFreeTypeError(0xFE, "measuring text"),
              u"FreeType error: 0xFE - Unknown error while measuring text");

    // With a 600-character context the whole message is cut to 499 characters, and the prefix is
    // kept whole.
    const std::u16string cut = TrueText::FormatFreeTypeError(0x01, std::string(600, 'u'));
    EXPECT_EQ(cut.size(), 499u);
    EXPECT_EQ(cut.substr(0, 23), u"FreeType error: 0x01 - ");

    // Error takes UTF-16 text, and what() on the std::exception base gives it back as UTF-8, so é
    // comes out as the two bytes C3 A9.
    const TrueText::Error error(u"caf\u00E9");
    const std::exception& base = error;
    EXPECT_STREQ(base.what(), "caf\xC3\xA9");
}

TEST(TextLibraryTest, StartsOnceAndRefusesUseWhenStopped)
{
    // Before any Creator exists the library is stopped, so making a face throws.
    EXPECT_FALSE(TrueText::TextLibrary::IsStarted());
    EXPECT_THROW(TrueText::MakeFace("x", FileFactory(DEJAVU_SANS)), TrueText::Error);
    {
        TrueText::TextLibrary::Creator creator;
        EXPECT_TRUE(TrueText::TextLibrary::IsStarted());
        // A second Init while the library is started throws rather than starting it twice.
        EXPECT_THROW(TrueText::TextLibrary::Init(), TrueText::Error);
        auto face = TrueText::MakeFace(DEJAVU_SANS, FileFactory(DEJAVU_SANS));
        TrueText::TextFont font(face);
        TrueText::TextSprite sprite(font);
        sprite.SetText(u"alive");
        EXPECT_GT(sprite.GetMetrics().width, 2);
    }
    // Leaving the scope destroys the Creator, which stops the library.
    EXPECT_FALSE(TrueText::TextLibrary::IsStarted());
    TrueText::TextLibrary::Shutdown(); // harmless when stopped
}

class FaceTest : public TextTest {};

TEST_F(FaceTest, GarbageFaceBytesRaiseANamedFreeTypeError)
{
    std::string garbage;
    while (garbage.size() < 4096)
        garbage += "this is not a font file at all, only words; ";
    // The lambda holds its own copy of the text, so each stream it makes points at bytes that live
    // as long as the factory.
    auto factory = [garbage] {
        return std::make_shared<TrueText::FreeTypeEngineStream>(garbage.data(), garbage.size());
    };
    try {
        TrueText::MakeFace("garbage", factory);
        FAIL() << "garbage opened as a face";
    } catch (const std::exception& error) {
        // Bytes FreeType cannot parse give code 0x02, and the message names the step that failed.
        EXPECT_STREQ(error.what(), "FreeType error: 0x02 - unknown file format while opening the face");
        EXPECT_NE(dynamic_cast<const TrueText::Error*>(&error), nullptr);
    }
    // Nothing and a factory without a stream fail the same clear way.
    EXPECT_THROW(TrueText::MakeFace("empty", [] { return std::make_shared<TrueText::FreeTypeEngineStream>("", 0); }),
                 TrueText::Error);
    // A factory that returns a null stream is refused with the same error type as bad bytes.
    EXPECT_THROW(TrueText::MakeFace("null", [] { return std::shared_ptr<TrueText::Stream>(); }), TrueText::Error);
    // The library still works after the failures.
    EXPECT_EQ(Sans(12).GetSize(), 12.0f);
}

TEST_F(FaceTest, ANameRegisteredTwiceKeepsItsFirstFactory)
{
    // Only the first factory given for a name is ever called: the second registration returns the
    // same face id and never opens its file.
    FileFactory first(DEJAVU_SANS);
    FileFactory second(DEJAVU_SANS_MONO);
    auto a = TrueText::MakeFace("ui", first);
    auto b = TrueText::MakeFace("ui", second);
    EXPECT_EQ(a->FaceId(), b->FaceId());
    EXPECT_EQ(*second.calls, 0);
    EXPECT_EQ(*first.calls, 1);
}

TEST_F(FaceTest, FontDefaultsCopiesAndSizes)
{
    TrueText::TextFont font(Face(DEJAVU_SANS));
    EXPECT_EQ(font.GetSize(), 10.0f);
    EXPECT_EQ(font.GetColor(), (TrueText::Color{255, 255, 255, 255}));
    EXPECT_FALSE(font.GetOutline().enabled);
    EXPECT_EQ(font.GetOutline().width, 1.0f);
    EXPECT_EQ(font.GetOutline().color, (TrueText::Color{255, 255, 255, 255}));
    EXPECT_FALSE(font.GetShadow().enabled);
    EXPECT_EQ(font.GetShadow().offset_x, 0);
    EXPECT_EQ(font.GetShadow().color, (TrueText::Color{127, 0, 0, 0}));

    font.SetSize(24);
    font.GetOutline().Set(3.0f, {1, 2, 3, 4});
    TrueText::TextFont copy(font);
    // A copied font gets its own implementation, so a change to the copy does not reach the
    // original.
    EXPECT_NE(copy.Impl(), font.Impl());
    EXPECT_EQ(copy.GetSize(), 24.0f);
    EXPECT_EQ(copy.GetOutline().width, 3.0f);
    copy.GetOutline().Set(5.0f, {1, 2, 3, 4});
    EXPECT_EQ(font.GetOutline().width, 3.0f) << "the copy has its own settings";

    // The mono advance at size 20 lies between 10 and 20 pixels and grows with the size.
    const float mono_advance = Mono(20).GetMaxAdvance();
    EXPECT_GT(mono_advance, 10.0f);
    EXPECT_LT(mono_advance, 20.0f);
    EXPECT_GT(Mono(40).GetMaxAdvance(), mono_advance);

    // Zero, negative, huge and NaN sizes are all refused with an Error.
    for (float bad : {0.0f, -3.0f, 1e9f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_THROW(font.SetSize(bad), TrueText::Error) << bad;
}

// A face that cannot be opened again once the cache manager closed it: the failure comes
// out as the opener's own error wherever the face is next needed, and nothing is left
// behind for later calls.
TEST_F(FaceTest, AFaceThatFailsToReopenRaisesItsError)
{
    FileFactory good(DEJAVU_SANS);
    auto calls = std::make_shared<int>(0);
    // The first call returns the real font so the face opens, and every later call returns bytes
    // that are not a font, so any reopen fails.
    auto flaky = TrueText::MakeFace("flaky", [good, calls]() -> std::shared_ptr<TrueText::Stream> {
        if (++*calls == 1)
            return good();
        static const char garbage[4096] = {};
        return std::make_shared<TrueText::FreeTypeEngineStream>(garbage, sizeof garbage);
    });
    TrueText::TextFont font(flaky);
    // Two other faces push it out of the manager's two open faces.
    const TrueText::TextFont mono = Mono(12);
    const TrueText::TextFont serif = Font(DEJAVU_SERIF, 12);
    TrueText::TextSprite sprite(font);
    sprite.SetText(u"reopen");
    try {
        (void)sprite.GetMetrics();
        FAIL() << "the face opened again from garbage";
    } catch (const TrueText::Error& error) {
        const std::string what = error.what();
        // Whatever the code, the message must start with the FreeType prefix and name the opening
        // step.
        EXPECT_EQ(what.rfind("FreeType error: 0x", 0), 0u) << what;
        EXPECT_NE(what.find(" while opening the face"), std::string::npos) << what;
    }
    // At least two calls show that the face was closed and then opened again through its factory.
    EXPECT_GE(*calls, 2);
    // Other fonts go on working, and no stale error surfaces.
    TrueText::TextSprite other(serif);
    other.SetText(u"fine");
    EXPECT_GT(other.GetMetrics().width, 2);
}

// Three faces at six sizes in turn: the cache manager keeps two faces and four sizes
// open, so faces are closed and opened again all along; everything must still agree and
// run clean under the sanitizers.
TEST_F(FaceTest, ManyFacesAndSizesInTurn)
{
    FileFactory factories[] = {FileFactory(DEJAVU_SANS), FileFactory(DEJAVU_SANS_MONO), FileFactory(DEJAVU_SERIF)};
    std::vector<std::shared_ptr<TrueText::FaceImpl>> faces;
    for (size_t i = 0; i < 3; ++i)
        faces.push_back(TrueText::MakeFace("face" + std::to_string(i), factories[i]));
    const float sizes[] = {9, 12, 17, 22.5f, 28, 40};
    std::vector<std::vector<uint32_t>> first_round;
    // The first round stores each canvas. The second round redraws in the same order, and n
    // indexes back into the stored canvases, so the output must not depend on which faces the
    // cache happened to have open.
    for (int round = 0; round < 2; ++round) {
        size_t n = 0;
        for (const auto& face : faces) {
            for (float size : sizes) {
                TrueText::TextFont font(face);
                font.SetSize(size);
                // Only sizes above 20 get an outline, so half the sizes of each face draw with an
                // outline and half without.
                font.GetOutline().SetEnabled(size > 20);
                (void)font.GetMaxAdvance();
                TrueText::TextSprite sprite(font);
                sprite.SetText(u"AVery Wavy line\nof text");
                sprite.SetMaxWidth(120);
                const TrueText::TextSpriteMetrics m = sprite.GetMetrics();
                Canvas canvas(m.width, m.height);
                sprite.Draw(canvas.Buffer(), 0, 0);
                if (round == 0)
                    first_round.push_back(canvas.pixels);
                else
                    EXPECT_EQ(canvas.pixels, first_round[n]) << n;
                ++n;
            }
        }
    }
    // More than one call per face in total means faces were opened again.
    EXPECT_GT(*factories[0].calls + *factories[1].calls + *factories[2].calls, 3)
        << "faces were closed and opened again";
}

} // namespace
