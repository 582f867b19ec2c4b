// The menu base and the small menu screens: social, game complete, store and zen store.

#include <gtest/gtest.h>

#include "menu_test_support.h"
#include "sources/Screens/simple_screens.h"
#include "sources/Screens/store_screen.h"
#include "game/text_service.h"
#include "sources/gameplay/actions.h"

namespace {

using menu_test::MenuTest;
using menu_test::to_std;

// The smallest menu: it binds one button and counts its updates.
class ProbeScreen : public MenuScreen {
public:
    // The path is given in mixed case so that the test can check the screen keeps it lower-cased.
    ProbeScreen() : MenuScreen("Data/Decorations/Probe.XML") {}
    using MenuScreen::GetButton;
    using MenuScreen::GetSlider;
    // Counters the tests read to see whether Init and OnUpdate have run, and how often.
    int inits = 0;
    int updates = 0;

protected:
    void Init() override { ++inits; }
    // Counts the call, then hands on to the base, so the probe only observes and the base's own
    // update work still happens.
    void OnUpdate(double dt) override
    {
        ++updates;
        MenuScreen::OnUpdate(dt);
    }
};

// Before OnInitialized, Update reaches neither OnUpdate nor the queued action. Afterwards, one
// update of 0.5 runs both. The 1-second move from x 0 to x 10 is then halfway, at x 5.
TEST_F(MenuTest, TheBaseFindsControlsByTypeAndRunsNothingBeforeItsSetUp)
{
    button("playButton");
    slider("soundSlider");
    auto probe = std::make_unique<ProbeScreen>();
    EXPECT_EQ(to_std(probe->GetDecorationsPath().get_text()), "data/decorations/probe.xml");
    EXPECT_TRUE(probe->GetDecorationsPath().is_lower_case());
    ProbeScreen* screen_backend = probe.get();
    screen->SetBackend(std::move(probe));

    // An action that would move the node if the manager ran.
    vadu::lib3d::node::Node* moved = node("Moved");
    // A 1-second move from x 0 to x 10. Its position after a given update shows whether, and how
    // far, the action manager stepped.
    ActionManager::Global().RunAction(moved, new MoveAction(moved, 1.0f, {0, 0, 0}, {10, 0, 0}), "move");
    screen_backend->Update(0.5);
    EXPECT_EQ(screen_backend->updates, 0);
    EXPECT_EQ(moved->get_position().x, 0.0f);

    // Setting up calls Init exactly once. Only from here on do updates take effect.
    screen_backend->OnInitialized();
    EXPECT_EQ(screen_backend->inits, 1);
    screen_backend->Update(0.5);
    EXPECT_EQ(screen_backend->updates, 1);
    EXPECT_NEAR(moved->get_position().x, 5.0f, 1e-4f);

    EXPECT_NE(screen_backend->GetButton("playButton"), nullptr);
    EXPECT_NE(screen_backend->GetSlider("soundSlider"), nullptr);
    // Each case is a lookup and the error text it is expected to fail with. The case runs through
    // gluck_of.
    struct Case {
        std::function<void()> lookUp;
        const char* error;
    };
    // A control of the wrong type fails like a missing name. Asking for a button under a slider's
    // name reports "Unable to find key soundSlider", the same message as for a name that is not
    // there.
    for (const Case& c : {Case{[&] { screen_backend->GetButton("soundSlider"); }, "Unable to find key soundSlider"},
                          Case{[&] { screen_backend->GetSlider("playButton"); }, "Unable to find key playButton"},
                          Case{[&] { screen_backend->GetButton("nothing"); }, "Unable to find key nothing"}})
        EXPECT_EQ(gluck_of(c.lookUp), c.error);
}

// A DecorationsRoot that is a direct child of the scene root takes the decorations. One nested
// deeper does not count, and then, as with no such node, they go under the scene root itself.
TEST_F(MenuTest, DecorationsGoUnderADecorationsRootAtTheTopOnly)
{
    struct Case {
        const char* name;
        int depth; // of "DecorationsRoot"; -1 for none
        bool underRoot;
    };
    // depth 1 expects the found node as parent; depth 2 and none expect the scene root.
    for (const Case& c : {Case{"a direct child", 1, false}, Case{"a grandchild", 2, true}, Case{"none", -1, true}}) {
        SCOPED_TRACE(c.name);
        // Each case builds its tree on a screen set up anew.
        SetUpScreen();
        vadu::lib3d::node::Node* target = nullptr;
        if (c.depth == 1)
            target = node("DecorationsRoot");
        else if (c.depth == 2)
            target = node("DecorationsRoot", node("Holder"));
        int loads = 0;
        // The loader stub checks that it is handed the lower-cased path and counts its calls. It
        // returns nothing, so no file is read.
        MenuScreen::SetDecorationsLoader([&loads](const vadu::filesystem::String& path) {
            EXPECT_EQ(to_std(path.get_text()), "data/decorations/probe.xml");
            ++loads;
            return nullptr;
        });
        ProbeScreen* probe = attach(std::make_unique<ProbeScreen>());
        // Attaching loads the decorations exactly once.
        EXPECT_EQ(loads, 1);
        EXPECT_EQ(probe->GetDecorationsParent(), c.underRoot ? root : target);
    }
}

// Twitter plays the click but requests no screen. Back plays the click and pushes "#Pop", giving
// two clicks and one request. The social screen's update leaves the queued move unstepped, so x
// stays 0.
TEST_F(MenuTest, TheSocialScreenNeedsOnlyTwitterAndBackAndRunsNoActions)
{
    game::controls::Button* twitter = button("ButtonTwitter");
    game::controls::Button* back = button("ButtonBack");
    vadu::lib3d::node::Node* moved = node("Moved");
    LikeScreen* like = attach(std::make_unique<LikeScreen>());
    EXPECT_EQ(to_std(like->GetDecorationsPath().get_text()), "data/decorations/store.xml");
    click(twitter);
    EXPECT_TRUE(screens->requests.empty());
    click(back);
    EXPECT_EQ(sounds, (std::vector<std::string>{"click", "click"}));
    EXPECT_EQ(screens->requests, (std::vector<std::string>{"push #Pop"}));

    ActionManager::Global().RunAction(moved, new MoveAction(moved, 1.0f, {0, 0, 0}, {10, 0, 0}), "move");
    like->Update(0.5);
    EXPECT_EQ(moved->get_position().x, 0.0f);
}

// A rate button does not stand in for Twitter. Attaching without ButtonTwitter stops with the
// missing key's message.
TEST_F(MenuTest, TheSocialScreenWithoutTwitterStops)
{
    button("ButtonBack");
    button("ButtonRate");
    EXPECT_EQ(gluck_of([&] { attach(std::make_unique<LikeScreen>()); }), "Unable to find key ButtonTwitter");
}

// The screen's clock starts just below zero. The hidden animation appears on the second update of
// 0.016, not the first. The fullscreen button asks to change to Exit and plays no sound.
TEST_F(MenuTest, GameCompleteShowsItsAnimationOnTheSecondUpdateAndLeavesSilently)
{
    game::controls::Button* fullscreen = button("FullscreenButton");
    vadu::lib3d::node::Node* anim = node("AnimRoot", node("Holder"));
    anim->set_visible(false);
    GameCompleteScreen* complete = attach(std::make_unique<GameCompleteScreen>());
    EXPECT_DOUBLE_EQ(complete->GetTime(), -0.001);
    complete->Update(0.016);
    EXPECT_FALSE(anim->is_visible());
    complete->Update(0.016);
    EXPECT_TRUE(anim->is_visible());
    click(fullscreen);
    EXPECT_EQ(screens->requests, (std::vector<std::string>{"change Exit"}));
    EXPECT_TRUE(sounds.empty());
}

// Seven purchases: record 5 gives endless mana, record 6 opens Zen.
constexpr const char* kCatalogue = R"(<Store>
  <Purchase Identifier="like" Price="Free" Points="0" Text="Like us"/>
  <Purchase Identifier="small" Price="0,99" Points="1000" Text="Small\npack"/>
  <Purchase Identifier="zenpack" Price="1,99" Points="5000" Text="Zen pack" ZenUnlock="true"/>
  <Purchase Identifier="big" Price="2,99" Points="20000" Text="Big"/>
  <Purchase Identifier="huge" Price="4,99" Points="50000" Text="Huge"/>
  <Purchase Identifier="endless" Price="9,99" Points="100000" Text="Endless mana"/>
  <Purchase Identifier="zen" Price="3,99" Points="7" Text="Zen mode" ZenUnlock="true"/>
</Store>)";

// Each store test starts with the profile "Ann" current. player points at it, so the tests can
// read what a purchase granted.
class StoreScreenTest : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        ProfileManager::Instance()->CreateProfile("Ann");
        player = ProfileManager::Instance()->current;
        ASSERT_NE(player, nullptr);
    }
    // An offer button with its four children.
    game::controls::Button* offer(const char* name)
    {
        // An offer's holder gets the four children the store expects: Picture, PriceText, a
        // MaxWidth node given 120, and PurchaseText.
        vadu::lib3d::node::Node* holder = node(name);
        node("Picture", holder);
        text("PriceText", holder);
        node("MaxWidth", holder, 120.0f);
        text("PurchaseText", holder);
        return button(name);
    }
    PlayerProfile* player = nullptr;
};

// Button1 to Button6 take records 0 to 5 in order. Button3 ("zenpack") gives 5000 points and opens
// Zen. Button2 adds 1000, making 6000. Button1 ("like", 0 points) only pushes the social screen.
TEST_F(StoreScreenTest, OffersGrantTheirRecordAndTheFirstOpensTheSocialScreen)
{
    WriteGameFile("data/store/store.xml", kCatalogue);
    for (const char* name : {"Button1", "Button2", "Button3", "Button4", "Button5", "Button6"})
        offer(name);
    game::controls::Button* restore = button("ButtonRestore");
    game::controls::Button* back = button("ButtonBack");
    StoreScreen* store = attach(std::make_unique<StoreScreen>());
    EXPECT_EQ(text_of(find("Button2")->find_child("PriceText", true)), "0,99");
    // The description's escapes become a line break.
    EXPECT_EQ(text_of(find("Button2")->find_child("PurchaseText", true)), "Small\npack");

    click(control("Button3"));
    EXPECT_EQ(player->points, 5000);
    EXPECT_TRUE(player->zenUnlocked);
    click(control("Button2"));
    EXPECT_EQ(player->points, 6000);
    click(control("Button1"));
    EXPECT_EQ(player->points, 6000);
    // Back from the social screen: the store is current again.
    store->OnActivate();
    click(restore);
    EXPECT_EQ(player->points, 6000);
    click(back);
    EXPECT_EQ(screens->requests, (std::vector<std::string>{"push Like", "push #Pop"}));
    // Five clicks, five sounds: three offers, restore and back.
    EXPECT_EQ(sounds.size(), 5u);
}

// What was bought is on disk as soon as it is granted, before the level's end or the exit.
TEST_F(StoreScreenTest, EveryPurchaseIsOnDiskAtOnce)
{
    WriteGameFile("data/store/store.xml", kCatalogue);
    const struct {
        bool zenStore;
        const char* button;
        int32_t points;
        bool zen;
    } cases[] = {
        {false, "Button3", 5000, true},
        {false, "Button4", 20000, false},
        {true, "ButtonZenUnlock", 0, true},
        {true, "ButtonEndlessMana", 100000, true},
    };
    // Points and Zen are zeroed and saved before each case, so what the file then holds can only
    // come from the click.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        player->points = 0;
        player->zenUnlocked = 0;
        ASSERT_TRUE(ProfileManager::Instance()->Save());
        SetUpScreen();
        if (c.zenStore) {
            offer("ButtonZenUnlock");
            offer("ButtonEndlessMana");
        } else {
            for (const char* name : {"Button1", "Button2", "Button3", "Button4", "Button5", "Button6"})
                offer(name);
        }
        button("ButtonRestore");
        button("ButtonBack");
        if (c.zenStore)
            attach(std::make_unique<ZenStoreScreen>());
        else
            attach(std::make_unique<StoreScreen>());
        click(control(c.button));

        // The profile is read straight from slot 0's file rather than from memory. Intact means
        // the read found a whole profile.
        PlayerProfile onDisk(0);
        ProfileMemoryStream stream(shell_data_test::ReadBytes(ProfileFile(0)));
        ASSERT_EQ(onDisk.Read(stream), PlayerProfile::ReadResult::Intact);
        EXPECT_EQ(onDisk.name, "Ann");
        EXPECT_EQ(onDisk.points, c.points);
        EXPECT_EQ(onDisk.zenUnlocked != 0, c.zen);
    }
}

// 2147483000 + 100000 would be 2147583000, which is 99353 past the int32 maximum. The points stop
// at 2147483647 instead of turning negative.
TEST_F(StoreScreenTest, PointsSaturateInsteadOfWrappingAround)
{
    WriteGameFile("data/store/store.xml", kCatalogue);
    player->points = 2147483000;
    StoreScreen::ApplyPurchase("endless");
    EXPECT_EQ(player->points, 2147483647);
    // An identifier nobody has gives the first record.
    player->points = 10;
    // The fallback record is "like", worth 0 points, so 10 stays 10.
    StoreScreen::ApplyPurchase("unknown");
    EXPECT_EQ(player->points, 10);
}

// With only two records, Button1 and Button2 have offers. Button3 to Button6 are hidden and
// disabled. Clicking one grants nothing, and the log says "has no record" once, not once per
// button.
TEST_F(StoreScreenTest, AShortCatalogueHidesTheOffersItLacks)
{
    WriteGameFile("data/store/store.xml", R"(<Store><Purchase Identifier="like"/><Purchase Identifier="a" Points="3"/></Store>)");
    for (const char* name : {"Button1", "Button2", "Button3", "Button4", "Button5", "Button6"})
        offer(name);
    button("ButtonRestore");
    button("ButtonBack");
    attach(std::make_unique<StoreScreen>());
    EXPECT_TRUE(find("Button2")->is_visible());
    EXPECT_TRUE(control("Button2")->IsEnabled());
    for (const char* name : {"Button3", "Button4", "Button5", "Button6"}) {
        EXPECT_FALSE(find(name)->is_visible()) << name;
        EXPECT_FALSE(control(name)->IsEnabled()) << name;
    }
    click(control("Button3"));
    EXPECT_EQ(player->points, 0);
    size_t reports = 0;
    // Counts the phrase's occurrences by searching again just past each find.
    for (size_t at = LogText().find("has no record"); at != std::string::npos; at = LogText().find("has no record", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u);
}

// In the zen store, ButtonZenUnlock shows record 6 (price "3,99"). ButtonEndlessMana shows record
// 5.
TEST_F(StoreScreenTest, TheZenStoreShowsRecordsSixAndFiveAndEndlessManaAddsEachTime)
{
    WriteGameFile("data/store/store.xml", kCatalogue);
    offer("ButtonZenUnlock");
    offer("ButtonEndlessMana");
    button("ButtonRestore");
    button("ButtonBack");
    attach(std::make_unique<ZenStoreScreen>());
    EXPECT_EQ(text_of(find("ButtonZenUnlock")->find_child("PriceText", true)), "3,99");
    EXPECT_EQ(text_of(find("ButtonEndlessMana")->find_child("PurchaseText", true)), "Endless mana");

    click(control("ButtonZenUnlock"));
    EXPECT_TRUE(player->zenUnlocked);
    // Record 6 lists 7 points, yet the unlock grants none.
    EXPECT_EQ(player->points, 0) << "the zen unlock gives no points";
    player->zenUnlocked = 0;
    // Zen is cleared first, so the check below shows endless mana opening Zen by itself. Two
    // clicks add 100000 each, for 200000, and request no screen.
    click(control("ButtonEndlessMana"));
    click(control("ButtonEndlessMana"));
    EXPECT_TRUE(player->zenUnlocked);
    EXPECT_EQ(player->points, 200000);
    EXPECT_TRUE(screens->requests.empty());
}

// Five empty records put "endless" at index 5. No index 6 exists, so the Zen offer is disabled,
// and clicking it opens nothing.
TEST_F(StoreScreenTest, AZenStoreWithoutRecordSixHidesThatOffer)
{
    WriteGameFile("data/store/store.xml", R"(<Store><Purchase/><Purchase/><Purchase/><Purchase/><Purchase/>
        <Purchase Identifier="endless" Points="100000"/></Store>)");
    offer("ButtonZenUnlock");
    offer("ButtonEndlessMana");
    button("ButtonRestore");
    button("ButtonBack");
    attach(std::make_unique<ZenStoreScreen>());
    EXPECT_FALSE(control("ButtonZenUnlock")->IsEnabled());
    EXPECT_TRUE(control("ButtonEndlessMana")->IsEnabled());
    click(control("ButtonZenUnlock"));
    EXPECT_FALSE(player->zenUnlocked);
}

// A phrase source for the store: "Bought: %s" for store_bought, empty for every other phrase. The
// strings are static, so the references it returns stay valid after the call.
class StorePhrases : public game::TextService {
public:
    bool Load(vadu::Stream&) override { return true; }
    const vadu::WString& GetPhrase(const vadu::Atom&, const vadu::Atom&, const vadu::Atom& phrase) override
    {
        static const vadu::WString bought(u"Bought: %s");
        static const vadu::WString none(u"");
        return phrase == vadu::Atom("store_bought") ? bought : none;
    }
};

// A purchase says under the offers what was bought, on one line; the social offer buys
// nothing and says nothing.
TEST_F(StoreScreenTest, APurchaseSaysWhatWasBought)
{
    provider->Register<game::TextService>(std::make_unique<StorePhrases>());
    WriteGameFile("data/store/store.xml", kCatalogue);
    for (const char* name : {"Button1", "Button2", "Button3", "Button4", "Button5", "Button6"})
        offer(name);
    button("ButtonRestore");
    button("ButtonBack");
    vadu::lib3d::node::Text* message = text("PurchaseMessage");
    message->set_visible(false);
    attach(std::make_unique<StoreScreen>());

    // The social offer buys nothing, so the hidden message stays hidden.
    click(control("Button1"));
    EXPECT_FALSE(message->is_visible());
    click(control("Button2"));
    EXPECT_TRUE(message->is_visible());
    // The record's "Small\npack" escape is shown as a space, keeping the message on one line.
    EXPECT_EQ(text_of(message), "Bought: Small pack");
    click(control("Button6"));
    EXPECT_EQ(text_of(message), "Bought: Endless mana");
}

TEST_F(StoreScreenTest, TheZenStoreSaysWhatWasBought)
{
    provider->Register<game::TextService>(std::make_unique<StorePhrases>());
    WriteGameFile("data/store/store.xml", kCatalogue);
    offer("ButtonZenUnlock");
    offer("ButtonEndlessMana");
    button("ButtonRestore");
    button("ButtonBack");
    vadu::lib3d::node::Text* message = text("PurchaseMessage");
    message->set_visible(false);
    attach(std::make_unique<ZenStoreScreen>());

    click(control("ButtonZenUnlock"));
    EXPECT_TRUE(message->is_visible());
    EXPECT_EQ(text_of(message), "Bought: Zen mode");
    click(control("ButtonEndlessMana"));
    EXPECT_EQ(text_of(message), "Bought: Endless mana");
}

// Both the written escape backslash-n and a real line break or tab become one space. An escape at
// the end is dropped, as in "Zen\\n" giving "Zen". The %s may stand anywhere, and a phrase without
// it is shown as it is.
TEST(StoreLayout, TheBoughtMessageKeepsTheOffersTextOnOneLine)
{
    struct Case {
        const char16_t* phrase;
        const char16_t* offer;
        const char16_t* message;
    };
    // The case's index, printed with a failure so that it can be found among the five.
    int number = 0;
    for (const Case& c : {Case{u"Bought: %s", u"A bag\\nof mana", u"Bought: A bag of mana"},
                          Case{u"Bought: %s", u"A bag\nof\tmana", u"Bought: A bag of mana"},
                          Case{u"Bought: %s", u"Zen\\n", u"Bought: Zen"},
                          Case{u"%s, bought", u"Zen", u"Zen, bought"},
                          Case{u"Thank you", u"Zen", u"Thank you"}}) {
        const std::u16string offer(c.offer);
        EXPECT_TRUE(BoughtMessage(c.phrase, vadu::WString(offer.data(), offer.data() + offer.size())) == c.message)
            << "case " << number;
        ++number;
    }
}

// A price within its maximum keeps scale 1. One twice too wide, 240 in 120, halves to 0.5. A zero
// width in a zero maximum stays at 1.
TEST(StoreLayout, PricesShrinkUniformlyToTheirMaximumWidth)
{
    struct Case {
        float width, max, scale;
    };
    for (const Case& c : {Case{100.0f, 120.0f, 1.0f}, Case{120.0f, 120.0f, 1.0f}, Case{240.0f, 120.0f, 0.5f},
                          Case{0.0f, 0.0f, 1.0f}})
        EXPECT_FLOAT_EQ(FitScale(c.width, c.max), c.scale) << c.width << " in " << c.max;
}

} // namespace
