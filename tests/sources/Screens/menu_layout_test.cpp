// Where the menus' texts stand, measured on the frames the game presents: the game
// in-process over its own data, headless and full screen on desktops from 4:3 to 32:9. A
// text's ink is the pixels that change when it alone (or every text of its kind) is hidden;
// the clear space between two inks is what keeps two texts apart for the eye.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../shell_app_support.h"
#include "game/controls/button.h"
#include "sources/Screens/level_select_screen.h"
#include "sources/Screens/loading_screen.h"
#include "sources/Screens/main_menu_screen.h"
#include "sources/gameplay/level_profile.h"
#include "sources/profile_manager.h"
#include "sources/profile_names.h"
#include "vadu/font/text.h"
#include "vadu/lib3d/node/camera.h"
#include "vadu/lib3d/node/sprite.h"

namespace menu_layout_test_file {

using vadu::lib3d::node::Node;
using Frame = platform::gfx::PresentedFrame;
namespace fs = std::filesystem;

// The clear space two texts keep between their inks, in the units of the game's 960 x 640
// view: about the blank between two words of the buttons' labels (a 13-unit bold face).
// Closer, two labels read as one phrase and a plate's number runs into its score.
constexpr float kClearance = 4.0f;

// Pixels, inclusive; empty while right < left.
struct Box {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    bool empty() const { return right < left; }
};

std::string describe(const Box& box)
{
    std::ostringstream out;
    out << "(" << box.left << "," << box.top << ")-(" << box.right << "," << box.bottom << ")";
    return out.str();
}

// The box of the pixels within `area` that differ between the frames by more than a faint
// edge of anti-aliasing.
Box ink_box(const Frame& shown, const Frame& hidden, const Box& area)
{
    Box box;
    box.left = static_cast<int>(shown.width);
    box.top = static_cast<int>(shown.height);
    const int x0 = std::max(area.left, 0), x1 = std::min(area.right, static_cast<int>(shown.width) - 1);
    const int y0 = std::max(area.top, 0), y1 = std::min(area.bottom, static_cast<int>(shown.height) - 1);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const size_t i = (size_t(y) * shown.width + size_t(x)) * 4;
            bool differs = false;
            for (int c = 0; c < 3; ++c)
                differs = differs || std::abs(int{shown.pixels[i + c]} - int{hidden.pixels[i + c]}) > 24;
            if (differs) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    return box;
}

// The clear pixels between two boxes across the side that separates them most; 0 or less
// when they touch or overlap.
int clear_between(const Box& a, const Box& b)
{
    const int across = std::max(b.left - a.right, a.left - b.right) - 1;
    const int down = std::max(b.top - a.bottom, a.top - b.bottom) - 1;
    return std::max(across, down);
}

// Every node below the root, depth first, and whether it and all its parents show.
void visit(Node* node, bool shown, const std::function<void(Node*, bool)>& each)
{
    shown = shown && node->is_visible();
    each(node, shown);
    for (Node* child : node->get_children())
        visit(child, shown, each);
}

class RussianLocale : public vadu::PlatformInfo {
public:
    vadu::String get_locale() override { return "ru"; }
};

class MenuLayout : public shell_test::UndrawnShellAppTest, public ::testing::WithParamInterface<platform::Size> {
protected:
    // The game full screen on the desktop of the test's shape, its flow starting at `entry`,
    // with the player "Ann", every level of hers open and played to a six-digit best score.
    void open(const std::string& entry)
    {
        const platform::Size desktop = GetParam();
        platform::headless::set_desktop_size(desktop);
        start_flow_at(copy_program_folder(), entry);
        const double ratio = double(desktop.width) / desktop.height;
        const bool wide = std::fabs(16.0 / 9.0 - ratio) <= std::fabs(4.0 / 3.0 - ratio);
        start("").Initialize(vadu::filesystem::String(wide ? "data/quillo_wide.game" : "data/quillo.game", true));
        platform::FitWindowSizeToDesktop(app_->get_window(), 960, 640);
        platform::ToggleFullscreen(app_->get_window());
        ProfileManager* profiles = ProfileManager::Instance();
        profiles->CreateProfile("Ann");
        for (gameplay::LevelProfile& level : profiles->current->levels.levels) {
            level.locked = 0;
            level.bestScore = 123456;
        }
        // The pointer low in the middle, its drawn arrow away from the texts.
        platform::headless::push_mouse_move(app_->get_window().window, desktop.width / 2,
                                            desktop.height - desktop.height / 40);
        ASSERT_TRUE(run_until([this] { return current_screen() != nullptr && current_screen()->GetBackend() != nullptr; }));
        frames(30);
        // Texts make their pictures when first drawn: what is compared is drawn alike.
        snap();
        snap();
    }

    // Pixels per unit of the game's view: its 960 x 640 fitted to the frame, and centred.
    static float scale(const Frame& frame) { return std::min(frame.width / 960.0f, frame.height / 640.0f); }

    // The pixels of a square of the scene around a node's place.
    Box pixels_around(Node& node, float half, const Frame& frame) const
    {
        const vadu::math::Vector3 centre = current_screen()->GetCamera()->get_global_position();
        const vadu::math::Vector3 at = node.get_global_position();
        const float s = scale(frame);
        const float x = frame.width * 0.5f + (at.x - centre.x) * s;
        const float y = frame.height * 0.5f - (at.y - centre.y) * s;
        return Box{static_cast<int>(x - half * s), static_cast<int>(y - half * s), static_cast<int>(x + half * s),
                   static_cast<int>(y + half * s)};
    }

    // The labels shown, each with its button's name and the box of its ink.
    std::vector<std::pair<std::string, Box>> label_inks()
    {
        std::vector<Node*> labels;
        visit(current_screen()->GetSceneRoot(), true, [&labels](Node* node, bool shown) {
            if (shown && node->get_name() == vadu::Atom("Label") && dynamic_cast<vadu::lib3d::node::Text*>(node))
                labels.push_back(node);
        });
        const Frame shown = snap();
        const Box whole{0, 0, static_cast<int>(shown.width) - 1, static_cast<int>(shown.height) - 1};
        std::vector<std::pair<std::string, Box>> inks;
        for (Node* label : labels) {
            const Box box = ink_box(shown, snap_without({label}), whole);
            // A label of a panel that is shut is faded out: it shows nothing to keep clear of.
            if (!box.empty())
                inks.emplace_back(label->get_parent()->get_name().get_name().c_str(), box);
        }
        return inks;
    }

    // No two labels of the screen as it stands come within the clearance of each other.
    void expect_labels_clear(const char* state)
    {
        SCOPED_TRACE(state);
        const std::vector<std::pair<std::string, Box>> inks = label_inks();
        EXPECT_GE(inks.size(), 5u);
        const float s = scale(platform::gfx::last_presented_frame());
        for (size_t i = 0; i < inks.size(); ++i) {
            for (size_t j = i + 1; j < inks.size(); ++j) {
                const int clear = clear_between(inks[i].second, inks[j].second);
                EXPECT_GE(clear / s, kClearance) << "the labels of " << inks[i].first << " " << describe(inks[i].second)
                                                 << " and " << inks[j].first << " " << describe(inks[j].second)
                                                 << " keep " << clear << " pixels apart";
            }
        }
    }
};

// No button's label of the main menu runs into another's: not along the rows of buttons in
// its corners, not with both panels rolled out, not in the players' window.
TEST_P(MenuLayout, TheMainMenusLabelsKeepClearOfOneAnother)
{
    open("MainMenu");
    auto* menu = current_backend<MainMenuScreen>();
    ASSERT_NE(menu, nullptr);
    expect_labels_clear("the menu");

    for (const char* panel : {"otherRolloutButton", "optionsRolloutButton"}) {
        game::controls::Control* button = current_screen()->FindControl(vadu::Atom(panel));
        ASSERT_NE(game::controls::as_button(button), nullptr) << panel;
        game::controls::as_button(button)->GetClickSignal().Emit(button);
    }
    frames(30);
    expect_labels_clear("both panels out");

    // A second player, so that the window offers deleting one beside the other buttons.
    ProfileManager::Instance()->CreateProfile("Bob");
    menu->OpenSelectWindow();
    frames(30);
    expect_labels_clear("the players' window");
}

// On every plate of the level map the level's number, its best score and the mark of its
// scenery stand clear of one another.
TEST_P(MenuLayout, APlatesNumberScoreAndMarkStandClear)
{
    open("LevelMap");
    auto* map = current_backend<LevelSelectScreen>();
    ASSERT_NE(map, nullptr);
    std::vector<std::pair<int, Node*>> plates;
    for (const auto& [control, level] : map->GetButtons()) {
        if (level_map::SlotOf(level->number).page == 0)
            plates.emplace_back(level->number, control->GetImpl()->GetNode());
    }
    ASSERT_EQ(plates.size(), size_t{level_map::kPerPage});
    // Every plate's number hidden at once, then every score, then every mark.
    const auto parts = [&plates](const char* name) {
        std::vector<Node*> found;
        for (const auto& [number, plate] : plates)
            found.push_back(plate->find_child(vadu::Atom(name), false));
        return found;
    };
    const Frame shown = snap();
    const Frame noNumbers = snap_without(parts("ButtonNumber"));
    const Frame noScores = snap_without(parts("ButtonScore"));
    const Frame noMarks = snap_without(parts("LevelType"));
    const float s = scale(shown);
    for (const auto& [number, plate] : plates) {
        SCOPED_TRACE("level " + std::to_string(number));
        const Box area = pixels_around(*plate, 48.0f, shown);
        const Box numberInk = ink_box(shown, noNumbers, area);
        const Box scoreInk = ink_box(shown, noScores, area);
        const Box markInk = ink_box(shown, noMarks, area);
        ASSERT_FALSE(numberInk.empty() || scoreInk.empty() || markInk.empty());
        const int numberToScore = clear_between(numberInk, scoreInk);
        const int scoreToMark = clear_between(scoreInk, markInk);
        EXPECT_GE(numberToScore / s, kClearance) << "the number " << describe(numberInk) << " and the score "
                                                 << describe(scoreInk) << " keep " << numberToScore << " pixels apart";
        EXPECT_GE(scoreToMark / s, kClearance) << "the score " << describe(scoreInk) << " and the mark "
                                               << describe(markInk) << " keep " << scoreToMark << " pixels apart";
    }
}

class PlayerPanelLayout : public MenuLayout {
protected:
    // The main menu open, with the window of its question whether to delete a player.
    void open_menu()
    {
        open("MainMenu");
        menu_ = current_backend<MainMenuScreen>();
        ASSERT_NE(menu_, nullptr);
        dialog_ = current_screen()->GetSceneRoot()->find_child(vadu::Atom("YesNoDialog"), true);
        ASSERT_NE(dialog_, nullptr);
        question_ = dialog_->find_child(vadu::Atom("Text"), true);
        ASSERT_NE(question_, nullptr);
    }

    // A player of that name made, the players' window opened and the question whether to
    // delete the player asked (in the Russian locale for a Cyrillic name).
    void ask_to_delete(const std::u16string& name, bool russian)
    {
        ProfileManager::Instance()->CreateProfile(profile_names::ToNarrow(name, russian));
        vadu::PlatformInfo::install(russian ? new RussianLocale : nullptr);
        menu_->OpenSelectWindow();
        frames(30);
        menu_->AskDeleteProfile();
        frames(30);
    }

    // The pixels a sprite covers.
    Box pixels_of(vadu::lib3d::node::Sprite& sprite, const Frame& frame) const
    {
        const vadu::math::Vector3 centre = current_screen()->GetCamera()->get_global_position();
        const vadu::math::Vector3 at = sprite.get_global_position();
        const vadu::math::Vector2<float> corner = sprite.get_anchor_offset();
        const float s = scale(frame);
        const float left = frame.width * 0.5f + (at.x + corner.x - centre.x) * s;
        const float bottom = frame.height * 0.5f - (at.y + corner.y - centre.y) * s;
        return Box{static_cast<int>(std::ceil(left)), static_cast<int>(std::ceil(bottom - sprite.get_height() * s)),
                   static_cast<int>(left + sprite.get_width() * s) - 1, static_cast<int>(bottom) - 1};
    }

    MainMenuScreen* menu_ = nullptr;
    Node* dialog_ = nullptr;
    Node* question_ = nullptr;
};

// The question whether to delete a player stands within its panel, clear of its edges and
// of its buttons, with the widest name a player can give (eight wide capitals, Latin or
// Cyrillic) as with a short one.
TEST_P(PlayerPanelLayout, TheDeleteQuestionStandsWithinItsPanelWithTheWidestName)
{
    ASSERT_NO_FATAL_FAILURE(open_menu());
    auto* panel = dynamic_cast<vadu::lib3d::node::Sprite*>(dialog_->find_child(vadu::Atom("DialogPanel"), true));
    ASSERT_NE(panel, nullptr);
    const std::vector<Node*> buttons = {dialog_->find_child(vadu::Atom("DialogYes"), true),
                                        dialog_->find_child(vadu::Atom("DialogNo"), true)};
    // The clear space a text keeps from its panel's edge: about a capital's width.
    constexpr float kMargin = 12.0f;
    struct Name {
        const char* what;
        std::u16string name;
        bool russian;
    };
    const Name names[] = {{"eight M", u"MMMMMMMM", false},
                          {"eight W", u"WWWWWWWW", false},
                          {"eight Zhe", u"\u0416\u0416\u0416\u0416\u0416\u0416\u0416\u0416", true},
                          {"a short one", u"Bob", false}};
    for (const Name& name : names) {
        SCOPED_TRACE(name.what);
        ask_to_delete(name.name, name.russian);
        ASSERT_TRUE(dialog_->is_visible());
        const Frame shown = snap();
        const float s = scale(shown);
        const Box whole{0, 0, static_cast<int>(shown.width) - 1, static_cast<int>(shown.height) - 1};
        const Box ink = ink_box(shown, snap_without({question_}), whole);
        ASSERT_FALSE(ink.empty()) << "the question shows nothing";
        const Box plate = pixels_of(*panel, shown);
        EXPECT_GE((ink.left - plate.left) / s, kMargin) << "the question " << describe(ink) << " runs past the left of "
                                                       << "its panel " << describe(plate);
        EXPECT_GE((plate.right - ink.right) / s, kMargin) << "the question " << describe(ink)
                                                         << " runs past the right of its panel " << describe(plate);
        EXPECT_GE((ink.top - plate.top) / s, kMargin) << "the question " << describe(ink) << " runs past the top of "
                                                     << "its panel " << describe(plate);
        for (Node* button : buttons) {
            const Box button_ink = ink_box(shown, snap_without({button}), plate);
            const int clear = clear_between(ink, button_ink);
            EXPECT_GE(clear / s, kClearance) << "the question " << describe(ink) << " and the button "
                                             << button->get_name().get_name().c_str() << " " << describe(button_ink)
                                             << " keep " << clear << " pixels apart";
        }
        menu_->CloseDialog();
        vadu::PlatformInfo::install(nullptr);
    }
}

// The question on two lines keeps a clear row of pixels between them whatever the name on
// the second: the marks over accented capitals stand clear of the descenders of the first
// line ("player") and of their shadows. Each name is asked about beside the same letters
// without their marks, whose question shows where the first line's ink ends and where the
// second's begins; the pixels the marks change show how high they reach.
TEST_P(PlayerPanelLayout, TheDeleteQuestionsTwoLinesStandApartWithAccentedCapitals)
{
    ASSERT_NO_FATAL_FAILURE(open_menu());
    // The question about a new player of that name, shown and with its text hidden; the
    // player deleted again, so that the five players a game keeps leave room for the next.
    const auto ask = [this](const std::u16string& name, bool russian) {
        ask_to_delete(name, russian);
        EXPECT_TRUE(dialog_->is_visible());
        std::pair<Frame, Frame> asked{snap(), snap_without({question_})};
        menu_->CloseDialog();
        vadu::PlatformInfo::install(nullptr);
        ProfileManager* profiles = ProfileManager::Instance();
        profiles->DeleteProfile(profiles->GetCurrentIndex());
        return asked;
    };
    // The runs of rows from the top that hold the question's ink: a line's, then the next
    // line's below a clear row or more.
    const auto runs_of_ink = [](const Frame& shown, const Frame& hidden, const Box& ink) {
        std::vector<std::pair<int, int>> runs;
        for (int y = ink.top; y <= ink.bottom; ++y) {
            if (ink_box(shown, hidden, Box{ink.left, y, ink.right, y}).empty())
                continue;
            if (!runs.empty() && runs.back().second == y - 1)
                runs.back().second = y;
            else
                runs.emplace_back(y, y);
        }
        return runs;
    };
    struct Name {
        const char* what;
        std::u16string accented;
        std::u16string plain;
        bool russian;
    };
    const Name names[] = {
        {"Latin capitals with rings, umlauts, a tilde and an acute", u"\u0152\u00c6\u00d6\u00dc\u00c4\u00d1\u00c9\u00c5",
         u"\u0152\u00c6OUANEA", false},
        {"Latin capitals with acutes", u"\u00c1\u00c9\u00cd\u00d3\u00da\u00dd\u00c1\u00c9", u"AEIOUYAE", false},
        {"Cyrillic capitals with a diaeresis and a breve", u"\u0401\u0419\u0401\u0419\u0401\u0419\u0401\u0419",
         u"\u0415\u0418\u0415\u0418\u0415\u0418\u0415\u0418", true},
    };
    for (const Name& name : names) {
        SCOPED_TRACE(name.what);
        const auto [plain, plainHidden] = ask(name.plain, name.russian);
        const auto [accented, accentedHidden] = ask(name.accented, name.russian);
        const Box whole{0, 0, static_cast<int>(plain.width) - 1, static_cast<int>(plain.height) - 1};
        const Box plainInk = ink_box(plain, plainHidden, whole);
        ASSERT_FALSE(plainInk.empty()) << "the question shows nothing";
        const std::vector<std::pair<int, int>> lines = runs_of_ink(plain, plainHidden, plainInk);
        ASSERT_EQ(lines.size(), 2u) << "the question " << describe(plainInk) << " shows the ink of its two lines "
                                    << "in " << lines.size() << " runs of rows: they touch even without marks";
        // The first line is the same, where it was; within the question, the marks change
        // the pixels above the second line's capitals, and nothing else (the players' list
        // behind the question shows the names too).
        const Box marks = ink_box(accented, plain, plainInk);
        ASSERT_FALSE(marks.empty()) << "the marks show nothing";
        const int lowestOfTheFirst = lines[0].second;
        const int highestOfTheSecond = std::min(marks.top, lines[1].first);
        EXPECT_GE(highestOfTheSecond - lowestOfTheFirst - 1, 1)
            << "the first line's ink ends on row " << lowestOfTheFirst << " and the second line's marks "
            << describe(marks) << " begin on row " << highestOfTheSecond << ": no clear row between the lines";
        // Whatever the marks reach, the rows between the lines hold no ink of the question.
        for (int y = lowestOfTheFirst + 1; y < highestOfTheSecond; ++y)
            EXPECT_TRUE(ink_box(accented, accentedHidden, Box{plainInk.left, y, plainInk.right, y}).empty()) << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PlayerPanelLayout,
                         // The smallest screen the game runs on, its own shape, 4:3 and 16:9.
                         ::testing::ValuesIn(shell_test::desktops({{800, 600}, {960, 640}, {1024, 768},
                                                                   {1920, 1080}})),
                         shell_test::desktop_case_name);

INSTANTIATE_TEST_SUITE_P(Shapes, MenuLayout,
                         // 16:9, 4:3, 16:10, 21:9 and 32:9.
                         ::testing::ValuesIn(shell_test::desktops({{1920, 1080}, {1024, 768}, {1280, 800},
                                                                   {2560, 1080}, {3840, 1080}})),
                         shell_test::desktop_case_name);

} // namespace menu_layout_test_file
