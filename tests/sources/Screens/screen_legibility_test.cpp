// What the player can read on the real screens, frame by frame: the game in-process over its
// own data, headless. A part's ink is the set of pixels that change when that part alone is
// hidden; two parts whose inks share no pixel are both seen whole. A text reads when the
// pixels right around its letters stand out from the letters (a contrast ratio of 3 or
// more), whatever lies behind it: the sky, a cloud, a plate. A screen of any shape shows
// its background up to every edge, and a paged screen only the items of its page.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../shell_app_support.h"
#include "game/controls/control.h"
#include "sources/Screens/achievements_screen.h"
#include "sources/Screens/credits_screen.h"
#include "sources/Screens/leaderboards_screen.h"
#include "sources/Screens/level_select_screen.h"
#include "sources/Screens/loading_screen.h"
#include "sources/Screens/main_menu_screen.h"
#include "sources/Screens/splash_screen.h"
#include "sources/Screens/store_screen.h"
#include "sources/achievements.h"
#include "sources/gameplay/game_screen.h"
#include "sources/gameplay/level.h"
#include "sources/gameplay/level_profile.h"
#include "sources/gameplay/shape_chain.h"
#include "sources/gameplay/tutorial.h"
#include "sources/profile_manager.h"
#include "vadu/animate/animatable.h"
#include "vadu/font/text.h"
#include "vadu/lib3d/node/sprite.h"

namespace screen_legibility_test_file {

using vadu::lib3d::node::Node;
using Frame = platform::gfx::PresentedFrame;
namespace fs = std::filesystem;

// Pixels that differ between two frames of the same size.
std::vector<bool> ink(const Frame& shown, const Frame& hidden)
{
    std::vector<bool> mask(size_t{shown.width} * shown.height, false);
    for (size_t i = 0; i < mask.size(); ++i) {
        for (int c = 0; c < 3; ++c)
            mask[i] = mask[i] || std::abs(int{shown.pixels[i * 4 + c]} - int{hidden.pixels[i * 4 + c]}) > 24;
    }
    return mask;
}

int count(const std::vector<bool>& mask)
{
    int n = 0;
    for (const bool b : mask)
        n += b;
    return n;
}

int shared(const std::vector<bool>& a, const std::vector<bool>& b)
{
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += a[i] && b[i];
    return n;
}

// Rows where the text's ink over a bright picture starts further right, or ends further
// left, than its ink over a plain one. Over a plain picture the letters themselves are ink;
// over white, white letters are not, and only a dark edge drawn all round them still marks
// where each stroke begins and ends. A shadow cast to one side leaves the other side of
// every stroke white on white: those rows count.
int rows_losing_an_edge(const Frame& frame, const std::vector<bool>& overBright, const std::vector<bool>& overPlain)
{
    int rows = 0;
    for (uint32_t y = 0; y < frame.height; ++y) {
        int plainFirst = -1, plainLast = -1, brightFirst = -1, brightLast = -1;
        for (uint32_t x = 0; x < frame.width; ++x) {
            const size_t i = size_t{y} * frame.width + x;
            if (overPlain[i]) {
                plainFirst = plainFirst < 0 ? static_cast<int>(x) : plainFirst;
                plainLast = static_cast<int>(x);
            }
            if (overBright[i]) {
                brightFirst = brightFirst < 0 ? static_cast<int>(x) : brightFirst;
                brightLast = static_cast<int>(x);
            }
        }
        if (plainFirst < 0)
            continue;
        if (brightFirst < 0 || brightFirst > plainFirst + 1 || brightLast < plainLast - 1)
            ++rows;
    }
    return rows;
}

Node* find(Node* root, const char* name)
{
    return root != nullptr ? root->find_child(vadu::Atom(name), true) : nullptr;
}

// The first node of that name and type below the root, depth first.
Node* find_typed(Node* root, const char* name, const char* type)
{
    if (root->get_name() == vadu::Atom(name) && root->get_type_name() == vadu::Atom(type))
        return root;
    for (Node* child : root->get_children()) {
        if (Node* found = find_typed(child, name, type))
            return found;
    }
    return nullptr;
}

class ScreenLegibility : public shell_test::UndrawnShellAppTest {
protected:
    // The frame as it is, and the ink of the node: what changes when it alone is hidden
    // (nothing for a hidden node).
    std::vector<bool> ink_of(Node* node, const Frame& shown)
    {
        return ink(shown, snap_without({node}));
    }
};

// On a locked plate the chain leaves the number whole; on a played plate the type mark, the
// best score and the number each keep pixels of their own.
TEST_F(ScreenLegibility, ALevelPlateShowsItsNumberScoreMarkAndChainApart)
{
    to_main_menu_with_a_player();
    click_control("playButton");
    ASSERT_TRUE(reach<LevelSelectScreen>());
    frames(30);
    Node* root = current_screen()->GetSceneRoot();

    Node* locked = find(root, "LevelButton7");
    ASSERT_NE(locked, nullptr);
    Node* chain = find(locked, "ButtonChain");
    Node* lockedNumber = find(locked, "ButtonNumber");
    ASSERT_TRUE(chain != nullptr && lockedNumber != nullptr);
    ASSERT_TRUE(chain->is_visible());
    Frame shown = snap();
    const std::vector<bool> chainInk = ink_of(chain, shown);
    const std::vector<bool> lockedNumberInk = ink_of(lockedNumber, shown);
    EXPECT_GT(count(chainInk), 100);
    EXPECT_GT(count(lockedNumberInk), 100);
    EXPECT_EQ(shared(chainInk, lockedNumberInk), 0) << "the chain covers the number";

    // A played level: its best score shown as the map shows one, a wide one.
    Node* open = find(root, "LevelButton3");
    ASSERT_NE(open, nullptr);
    auto* score = dynamic_cast<vadu::lib3d::node::Text*>(find(open, "ButtonScore"));
    Node* mark = find(open, "LevelType");
    Node* number = find(open, "ButtonNumber");
    ASSERT_TRUE(score != nullptr && mark != nullptr && number != nullptr);
    ASSERT_TRUE(mark->is_visible());
    score->set_text(vadu::WString(u"123,456"), false);
    score->set_visible(true);
    score->mark_transform_changed();
    frames(1);
    shown = snap();
    const std::vector<bool> scoreInk = ink_of(score, shown);
    const std::vector<bool> markInk = ink_of(mark, shown);
    const std::vector<bool> numberInk = ink_of(number, shown);
    EXPECT_GT(count(scoreInk), 100);
    EXPECT_GT(count(markInk), 50);
    EXPECT_EQ(shared(markInk, scoreInk), 0) << "the type mark covers the score";
    EXPECT_EQ(shared(markInk, numberInk), 0) << "the type mark covers the number";
    EXPECT_EQ(shared(scoreInk, numberInk), 0) << "the score runs into the number";
}

// The low-mana hint and an achievement's popup, both up at once, cover nothing of each
// other; the mana count stays readable at the top of the bar's white flash.
TEST_F(ScreenLegibility, ThePopupLeavesTheLowManaHintClearAndTheManaCountReadsInTheFlash)
{
    gameplay::Level* level = to_first_level();
    ASSERT_NE(level, nullptr);
    Node* root = current_screen()->GetSceneRoot();

    // Mana runs low: the warning comes up, and its hint with the next turn; an achievement
    // unlocks meanwhile.
    level->AddMana(-90.0f);
    frames(2);
    ASSERT_NE(level->GetTutorial(), nullptr);
    level->GetTutorial()->OnEvent(gameplay::ShapeChain(level));
    type("plekotitanic");
    frames(60);
    Frame shown = snap();
    Node* popup = find(root, "Popup");
    Node* hint = find_typed(root, "Frame", "TutorialNode");
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(hint, nullptr) << "no low-mana hint";
    const std::vector<bool> popupInk = ink_of(popup, shown);
    const std::vector<bool> hintInk = ink_of(hint, shown);
    EXPECT_GT(count(popupInk), 1000);
    EXPECT_GT(count(hintInk), 1000);
    EXPECT_EQ(shared(popupInk, hintInk), 0) << "the popup covers the low-mana hint";

    // A full bar: the count lies over the fill, which flashes white when mana drops.
    level->AddMana(100.0f);
    frames(60);
    auto* slider = dynamic_cast<vadu::lib3d::node::Sprite*>(find(root, "ManaBarSlider"));
    Node* label = find(root, "ManaLabel");
    ASSERT_TRUE(slider != nullptr && label != nullptr);
    ActionManager::Global().StopActionsByTag(vadu::Atom("Highlight"));
    slider->change_attribute(vadu::Atom("SpecularLevel"), 0.0);
    shown = snap();
    const std::vector<bool> plainInk = ink_of(label, shown);
    // The flash at its brightest.
    slider->change_attribute(vadu::Atom("SpecularLevel"), 1.0);
    shown = snap();
    const std::vector<bool> flashInk = ink_of(label, shown);
    EXPECT_GT(count(plainInk), 100);
    EXPECT_EQ(rows_losing_an_edge(shown, flashInk, plainInk), 0) << "the count's letters melt into the flash";
}

// An achievement's title and description read over a cloud drifting behind them.
TEST_F(ScreenLegibility, AchievementTextsReadOverACloud)
{
    to_main_menu_with_a_player();
    click_control("otherRolloutButton");
    frames(30);
    click_control("achievementsButton");
    ASSERT_TRUE(reach<AchievementsScreen>());
    frames(30);
    Node* root = current_screen()->GetSceneRoot();
    Node* decorations = find(root, "DecorationsRoot");
    ASSERT_NE(decorations, nullptr);
    // The first cloud of the screen's sky, drifted behind the first entry and grown to
    // cover its texts.
    Node* cloud = nullptr;
    for (Node* child : decorations->get_children()) {
        auto* sprite = dynamic_cast<vadu::lib3d::node::Sprite*>(child);
        if (sprite != nullptr && sprite->get_width() == 160)
            cloud = sprite;
    }
    ASSERT_NE(cloud, nullptr);
    Node* entry = nullptr;
    // The copies of the template in the scroll: the first page's top-left one, the first
    // achievement.
    std::vector<Node*> stack{root};
    while (!stack.empty()) {
        Node* node = stack.back();
        stack.pop_back();
        auto* title = dynamic_cast<vadu::lib3d::node::Text*>(node->find_child(vadu::Atom("Title"), false));
        if (title != nullptr && !title->get_text().empty()) {
            const vadu::math::Vector3 at = node->get_global_position();
            if (entry == nullptr || at.x < entry->get_global_position().x ||
                (at.x == entry->get_global_position().x && at.y > entry->get_global_position().y))
                entry = node;
        }
        for (Node* child : node->get_children())
            stack.push_back(child);
    }
    ASSERT_NE(entry, nullptr);
    const vadu::math::Vector3 at = entry->get_global_position();
    const vadu::math::Vector3 away = cloud->get_position();
    const vadu::math::Vector3 behind{at.x + 160.0f, at.y, away.z};
    cloud->set_scale({3.0f, 2.5f, 1.0f});
    for (const char* name : {"Title", "Description"}) {
        SCOPED_TRACE(name);
        Node* text = entry->find_child(vadu::Atom(name), false);
        ASSERT_NE(text, nullptr);
        // Over the sky alone, then over the cloud.
        cloud->set_position({-5000.0f, away.y, away.z});
        Frame shown = snap();
        const std::vector<bool> plainInk = ink_of(text, shown);
        cloud->set_position(behind);
        shown = snap();
        const std::vector<bool> cloudInk = ink_of(text, shown);
        EXPECT_GT(count(plainInk), 100);
        EXPECT_EQ(rows_losing_an_edge(shown, cloudInk, plainInk), 0) << "letters melt into the cloud";
    }
}

// --- Reading texts and marks -------------------------------------------------------------

// The relative luminance of a pixel (sRGB), 0 for black to 1 for white.
double luminance(const uint8_t* pixel)
{
    const auto linear = [](uint8_t value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(pixel[0]) + 0.7152 * linear(pixel[1]) + 0.0722 * linear(pixel[2]);
}

double contrast(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The pixels outside the mask within `reach` pixels of it.
std::vector<bool> ring_around(const Frame& frame, const std::vector<bool>& mask, int reach = 2)
{
    std::vector<bool> ring(mask.size(), false);
    const int w = static_cast<int>(frame.width), h = static_cast<int>(frame.height);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!mask[size_t(y) * w + x])
                continue;
            for (int dy = -reach; dy <= reach; ++dy) {
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h && !mask[size_t(ny) * w + nx])
                        ring[size_t(ny) * w + nx] = true;
                }
            }
        }
    }
    return ring;
}

// How the texts of a frame read. Their letters are the pixels at least half covered by a
// letter: those that change by half of full scale or more when every text turns from white
// to black (an outline or a shadow, drawn dark, changes little). Each pixel right next to
// the letters must set them apart from what surrounds them: its colour (an outline, a
// shadow, the background), or what lies behind the texts there, must differ from the
// letter pixel nearest to it by a contrast ratio of 3 or more. Letters close together make
// a group (a line of text, a plate's number and score), which gets the share of the pixels
// around it that do. Letters ringed in a dark outline score about 1 over anything, and so
// do dark letters on a light plate or light ones on a dark panel; white letters shadowed to
// one side score about a half over white or yellow.
struct Group {
    int left = 0, top = 0, right = 0, bottom = 0; // pixels, inclusive
    int around = 0;
    int apart = 0;
    double share() const { return around > 0 ? static_cast<double>(apart) / around : 0.0; }
};

std::vector<Group> reading(const Frame& shown, const Frame& whitened, const Frame& darkened, const Frame& hidden)
{
    const int w = static_cast<int>(shown.width), h = static_cast<int>(shown.height);
    const auto at = [w](int x, int y) { return size_t(y) * w + x; };
    std::vector<int> change(size_t(w) * h, 0);
    std::vector<bool> letters(change.size(), false);
    for (size_t i = 0; i < change.size(); ++i) {
        for (int c = 0; c < 3; ++c)
            change[i] = std::max(change[i], std::abs(int{whitened.pixels[i * 4 + c]} - int{darkened.pixels[i * 4 + c]}));
        letters[i] = change[i] >= 128;
    }
    // Groups: letters within six pixels of each other, labelled by a flood fill.
    std::vector<int> label(change.size(), -1);
    std::vector<Group> groups;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!letters[at(x, y)] || label[at(x, y)] >= 0)
                continue;
            const int id = static_cast<int>(groups.size());
            groups.push_back(Group{x, y, x, y});
            std::vector<std::pair<int, int>> todo{{x, y}};
            label[at(x, y)] = id;
            while (!todo.empty()) {
                const auto [px, py] = todo.back();
                todo.pop_back();
                Group& g = groups[size_t(id)];
                g.left = std::min(g.left, px);
                g.right = std::max(g.right, px);
                g.top = std::min(g.top, py);
                g.bottom = std::max(g.bottom, py);
                for (int dy = -6; dy <= 6; ++dy) {
                    for (int dx = -6; dx <= 6; ++dx) {
                        const int nx = px + dx, ny = py + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h || !letters[at(nx, ny)] || label[at(nx, ny)] >= 0)
                            continue;
                        label[at(nx, ny)] = id;
                        todo.emplace_back(nx, ny);
                    }
                }
            }
        }
    }
    // Each pixel next to letters, against the letter pixel near it that changed most (the
    // most covered one: thin strokes have few pixels of their full colour).
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (letters[at(x, y)])
                continue;
            bool next = false;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    next = next || (nx >= 0 && ny >= 0 && nx < w && ny < h && letters[at(nx, ny)]);
                }
            }
            if (!next)
                continue;
            size_t ink = 0;
            int most = -1;
            for (int dy = -3; dy <= 3; ++dy) {
                for (int dx = -3; dx <= 3; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h && letters[at(nx, ny)] && change[at(nx, ny)] > most) {
                        most = change[at(nx, ny)];
                        ink = at(nx, ny);
                    }
                }
            }
            Group& g = groups[size_t(label[ink])];
            const double letter = luminance(&shown.pixels[ink * 4]);
            ++g.around;
            g.apart += contrast(letter, luminance(&shown.pixels[at(x, y) * 4])) >= 3.0 ||
                       contrast(letter, luminance(&hidden.pixels[at(x, y) * 4])) >= 3.0;
        }
    }
    return groups;
}

// How a mark stands out from what lies around it: the contrast ratio with the mean of the
// pixels just outside it that a quarter of its own pixels reach (a rim or a body of its own
// colour, either does).
double mark_contrast(const Frame& shown, const std::vector<bool>& mark)
{
    const std::vector<bool> outside = ring_around(shown, mark);
    double around = 0.0;
    int count = 0;
    for (size_t i = 0; i < mark.size(); ++i) {
        if (outside[i]) {
            around += luminance(&shown.pixels[i * 4]);
            ++count;
        }
    }
    if (count == 0)
        return 0.0;
    around /= count;
    std::vector<double> ratios;
    for (size_t i = 0; i < mark.size(); ++i) {
        if (mark[i])
            ratios.push_back(contrast(luminance(&shown.pixels[i * 4]), around));
    }
    if (ratios.empty())
        return 0.0;
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() * 3 / 4];
}

// Every node below the root, depth first, and whether it and all its parents show.
void visit(Node* node, bool shown, const std::function<void(Node*, bool)>& each)
{
    shown = shown && node->is_visible();
    each(node, shown);
    for (Node* child : node->get_children())
        visit(child, shown, each);
}

// Whether any pixel of the outer columns and rows is black, where no picture was drawn.
int black_edge_pixels(const Frame& frame)
{
    const auto black = [&frame](uint32_t x, uint32_t y) {
        const uint8_t* p = &frame.pixels[(size_t{y} * frame.width + x) * 4];
        return p[0] < 6 && p[1] < 6 && p[2] < 6;
    };
    int count = 0;
    for (uint32_t y = 0; y < frame.height; ++y) {
        for (uint32_t x = 0; x < frame.width; ++x) {
            const bool edge = x < 4 || y < 4 || x + 4 >= frame.width || y + 4 >= frame.height;
            count += edge && black(x, y);
        }
    }
    return count;
}

int differing_pixels(const Frame& a, const Frame& b)
{
    return count(ink(a, b));
}

// A screen of any shape shows more of the scene at its sides (never less): the sky, the
// water of a level with a water line and the dim behind the pause menu reach its edges.
class WideScreens : public ScreenLegibility, public ::testing::WithParamInterface<platform::Size> {
protected:
    void TearDown() override
    {
        ::CurrentLevel = nullptr;
        ScreenLegibility::TearDown();
    }

    gameplay::LevelProfile record_;
};

// Columns with no pixel of the mask in them, among the outer ten on each side.
int bare_edge_columns(const Frame& frame, const std::vector<bool>& mask)
{
    int bare = 0;
    for (uint32_t x = 0; x < frame.width; ++x) {
        if (x >= 10 && x + 10 < frame.width)
            continue;
        bool any = false;
        for (uint32_t y = 0; y < frame.height && !any; ++y)
            any = mask[size_t{y} * frame.width + x];
        bare += !any;
    }
    return bare;
}

TEST_P(WideScreens, TheSkyTheWaterAndThePauseDimReachTheEdges)
{
    const platform::Size desktop = GetParam();
    platform::headless::set_desktop_size(desktop);
    const fs::path copy = copy_program_folder();
    start_flow_at(copy, "Game");
    ASSERT_FALSE(HasFatalFailure());
    // Level 8: the tide of a night level.
    record_.number = 8;
    record_.mode = 0;
    record_.fileName = "level08";
    record_.locked = 0;
    record_.type = "Night";
    // A first start: full screen, as the entry places it.
    start("").Initialize(vadu::filesystem::String("data/quillo_wide.game", true));
    platform::FitWindowSizeToDesktop(app_->get_window(), 960, 640);
    platform::ToggleFullscreen(app_->get_window());
    ::CurrentLevel = &record_;
    // The pointer in the middle, its drawn arrow away from the edges.
    platform::headless::push_mouse_move(app_->get_window().window, desktop.width / 2, desktop.height / 2);
    ASSERT_TRUE(run_until([this] {
        auto* screen = current_backend<gameplay::GameScreen>();
        return screen != nullptr && screen->GetLevel() != nullptr;
    }, 30));
    frames(30);
    Node* root = current_screen()->GetSceneRoot();
    Node* water = find(root, "WaterNode");
    Node* pause = find(root, "Pause");
    Node* rock = find(root, "CornerRock");
    ASSERT_TRUE(water != nullptr && pause != nullptr && rock != nullptr);
    // The rock in the field's bottom right corner stands in front of the water there; the
    // water's reach is measured behind it.
    rock->set_visible(false);
    rock->mark_transform_changed();

    const Frame shown = snap();
    ASSERT_EQ(shown.width, static_cast<uint32_t>(desktop.width));
    ASSERT_EQ(shown.height, static_cast<uint32_t>(desktop.height));
    EXPECT_EQ(black_edge_pixels(shown), 0) << "the sky stops short of an edge";
    EXPECT_EQ(bare_edge_columns(shown, ink_of(water, shown)), 0) << "the water stops short of an edge";

    pause->set_visible(true);
    pause->mark_transform_changed();
    const Frame paused = snap();
    EXPECT_EQ(bare_edge_columns(shown, ink(paused, shown)), 0) << "the dim stops short of an edge";
}

INSTANTIATE_TEST_SUITE_P(Shapes, WideScreens,
                         // 16:9, 4:3, 21:9, 32:9 and a very wide one.
                         ::testing::ValuesIn(shell_test::desktops({{1920, 1080}, {1024, 768}, {2560, 1080},
                                                                   {3840, 1080}, {2400, 600}})),
                         shell_test::desktop_case_name);

// The menus full screen on desktops of several shapes, each opened straight from the flow
// with a player who has scores in both modes.
class MenuScreens : public ScreenLegibility, public ::testing::WithParamInterface<platform::Size> {
protected:
    void TearDown() override
    {
        ::CurrentLevel = nullptr;
        ScreenLegibility::TearDown();
    }

    // A fresh game whose flow starts at `entry`, in `mode`, full screen; its screen set up.
    void open(const std::string& entry, int mode = gameplay::Standard)
    {
        start_at(entry, mode);
        ASSERT_TRUE(run_until([this] { return current_screen() != nullptr && current_screen()->GetBackend() != nullptr; }));
        frames(30);
        // Texts make their pictures when first drawn: what is compared is drawn alike.
        snap();
        snap();
    }

    // The same game, its screen not yet set up.
    void start_at(const std::string& entry, int mode = gameplay::Standard)
    {
        if (app_) {
            app_.reset();
            ActionManager::ResetGlobal();
            ResetGlobalsForTests();
        }
        platform::headless::set_desktop_size(GetParam());
        if (copy_.empty())
            copy_ = copy_program_folder();
        const fs::path flow = copy_ / "data" / "flow.xml";
        std::stringstream text;
        text << std::ifstream(flow, std::ios::binary).rdbuf();
        std::ofstream(flow, std::ios::binary | std::ios::trunc)
            << std::regex_replace(text.str(), std::regex("<Flow Start=\"[A-Za-z]+\">"), "<Flow Start=\"" + entry + "\">");
        ::GameMode = mode;
        const platform::Size desktop = GetParam();
        const bool wide = std::fabs(16.0 / 9.0 - double(desktop.width) / desktop.height) <=
                          std::fabs(4.0 / 3.0 - double(desktop.width) / desktop.height);
        start("").Initialize(vadu::filesystem::String(wide ? "data/quillo_wide.game" : "data/quillo.game", true));
        platform::FitWindowSizeToDesktop(app_->get_window(), 960, 640);
        platform::ToggleFullscreen(app_->get_window());
        prepare_players();
        // The pointer in the middle, its drawn arrow away from the edges.
        platform::headless::push_mouse_move(app_->get_window().window, desktop.width / 2, desktop.height / 2);
    }

    // "Ann" (current) and "Bob": level 1 scored, level 4 (under water) open, Zen open with
    // its first level scored.
    static void prepare_players()
    {
        ProfileManager* profiles = ProfileManager::Instance();
        if (profiles->GetProfileCount() == 0) {
            profiles->CreateProfile("Bob");
            profiles->CreateProfile("Ann");
        }
        PlayerProfile* player = profiles->current;
        player->zenUnlocked = 1;
        for (gameplay::LevelProfile& level : player->levels.levels) {
            if (level.mode == gameplay::Standard && level.number == 1)
                level.bestScore = 123456;
            if (level.mode == gameplay::Standard && level.number == 4)
                level.locked = 0;
            if (level.mode == gameplay::Zen && level.number == 1) {
                level.locked = 0;
                level.bestScore = 65432;
            }
        }
    }

    Node* root() const { return current_screen()->GetSceneRoot(); }

    // The words of the texts whose anchor falls in (or near) a group of letters, for a
    // message: the screens' cameras are 960 x 640 around their position, scaled to fit.
    std::string texts_at(const std::vector<std::pair<vadu::lib3d::node::Text*, vadu::math::Vector3>>& texts,
                         const Group& group, const Frame& frame) const
    {
        const vadu::math::Vector3 centre = current_screen()->GetCamera()->get_global_position();
        const float scale = std::min(frame.width / 960.0f, frame.height / 640.0f);
        std::string words;
        for (const auto& [text, colour] : texts) {
            const vadu::math::Vector3 at = text->get_global_position();
            const float x = frame.width * 0.5f + (at.x - centre.x) * scale;
            const float y = frame.height * 0.5f - (at.y - centre.y) * scale;
            if (x < group.left - 200 || x > group.right + 200 || y < group.top - 20 || y > group.bottom + 20)
                continue;
            words += "\"";
            for (const char16_t c : std::u16string(text->get_text().data(), text->get_text().size()))
                words.push_back(c < 128 ? static_cast<char>(c) : '?');
            words += "\" ";
        }
        return words;
    }

    // The page's own items hidden or not, the frame is the same: nothing of another page
    // is drawn. Their own page's items do show.
    void expect_only_page(const std::vector<std::pair<Node*, int>>& items, int page)
    {
        const Frame shown = snap();
        std::vector<Node*> others;
        for (const auto& [node, on] : items) {
            if (on == page) {
                EXPECT_TRUE(node->is_visible()) << "an item of the page shown is hidden";
            } else if (node->is_visible()) {
                others.push_back(node);
            }
        }
        for (Node* node : others) {
            node->set_visible(false);
            node->mark_transform_changed();
        }
        const Frame alone = snap();
        for (Node* node : others) {
            node->set_visible(true);
            node->mark_transform_changed();
        }
        EXPECT_EQ(differing_pixels(shown, alone), 0) << "items of another page are drawn on page " << page;
    }

    // The arrow clicked until the page is reached, then the scroll left to come to rest.
    template <class Paged>
    void turn(Paged* screen, int to)
    {
        while (screen->GetScroll()->GetPage().first < to)
            screen->OnNextPage();
        ASSERT_TRUE(run_until([screen, to] { return screen->GetScroll()->GetValue().x == to * 960.0f; }, 300));
    }

    fs::path copy_;
};

// Whatever the screen's shape, from 4:3 to 4:1, every menu shows its background up to every
// edge.
TEST_P(MenuScreens, TheBackgroundReachesEveryEdge)
{
    for (const std::pair<const char*, int> screen :
         {std::pair{"MainMenu", gameplay::Standard}, std::pair{"Leaderboards", gameplay::Standard},
          std::pair{"LevelMap", gameplay::Zen}, std::pair{"Credits", gameplay::Standard}}) {
        SCOPED_TRACE(screen.first);
        open(screen.first, screen.second);
        EXPECT_EQ(black_edge_pixels(snap()), 0);
    }
}

// The loading picture fills the screen as the menus do, whatever its shape: no black band
// beside it or above and below it.
class LoadingPicture : public MenuScreens {};

TEST_P(LoadingPicture, ReachesEveryEdge)
{
    start_at("Loading");
    // Updates alone never move the loading screen on; they load its picture.
    for (int i = 0; i < 3; ++i) {
        pump_messages();
        app_->Update(1.0 / 60.0);
    }
    ASSERT_NE(current_backend<LoadingScreen>(), nullptr);
    const Frame shown = snap();
    ASSERT_NE(current_backend<LoadingScreen>(), nullptr);
    ASSERT_EQ(shown.width, static_cast<uint32_t>(GetParam().width));
    ASSERT_EQ(shown.height, static_cast<uint32_t>(GetParam().height));
    EXPECT_EQ(black_edge_pixels(shown), 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LoadingPicture,
                         // A very wide one, 4:3, 16:10 and 32:9.
                         ::testing::ValuesIn(shell_test::desktops({{2400, 600}, {1024, 768}, {1280, 800},
                                                                   {3840, 1080}})),
                         shell_test::desktop_case_name);

// The level map shows only the plates of the page turned to, by its arrow or by a drag, on a
// screen wider than a page too; the Zen map's single page has no arrows and leaves its moon
// uncovered.
TEST_P(MenuScreens, TheLevelMapShowsOnlyItsPage)
{
    open("LevelMap");
    auto* map = current_backend<LevelSelectScreen>();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->GetPageCount(), 2);
    std::vector<std::pair<Node*, int>> plates;
    for (const auto& [control, level] : map->GetButtons())
        plates.emplace_back(control->GetImpl()->GetNode(), level_map::SlotOf(level->number).page);
    {
        SCOPED_TRACE("the first page");
        EXPECT_EQ(black_edge_pixels(snap()), 0);
        expect_only_page(plates, 0);
    }
    {
        SCOPED_TRACE("the next page");
        turn(map, 1);
        EXPECT_EQ(black_edge_pixels(snap()), 0);
        expect_only_page(plates, 1);
    }
    {
        SCOPED_TRACE("dragged back");
        auto* scroll = dynamic_cast<game::controls::Scroll*>(current_screen()->FindControl(vadu::Atom("scroll")));
        ASSERT_NE(scroll, nullptr);
        game::controls::ScrollImpl* impl = scroll->GetScrollImpl();
        impl->OnPress({300.0f, 300.0f});
        for (int x = 300; x <= 900; x += 50) {
            impl->OnDrag({static_cast<float>(x), 300.0f});
            step();
        }
        impl->OnRelease({900.0f, 300.0f});
        ASSERT_EQ(impl->GetPage().first, 0);
        ASSERT_TRUE(run_until([impl] { return impl->GetValue().x == 0.0f; }, 300));
        expect_only_page(plates, 0);
    }

    open("LevelMap", gameplay::Zen);
    map = current_backend<LevelSelectScreen>();
    ASSERT_NE(map, nullptr);
    SCOPED_TRACE("Zen");
    ASSERT_EQ(map->GetPageCount(), 1);
    const Frame shown = snap();
    for (const char* arrow : {"ButtonLeft", "ButtonRight"}) {
        Node* node = find(root(), arrow);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(count(ink_of(node, shown)), 0) << arrow << " shows";
    }
    // Hiding the plates uncovers nothing of the moon.
    Node* moon = nullptr;
    for (Node* child : find(root(), "DecorationsRoot")->get_children()) {
        auto* sprite = dynamic_cast<vadu::lib3d::node::Sprite*>(child);
        if (sprite != nullptr && sprite->get_width() == 96)
            moon = sprite;
    }
    ASSERT_NE(moon, nullptr);
    const int seen = count(ink_of(moon, shown));
    for (const auto& [control, level] : map->GetButtons())
        control->GetImpl()->GetNode()->set_visible(false);
    const Frame bare = snap();
    EXPECT_GT(seen, 1000);
    EXPECT_EQ(count(ink_of(moon, bare)), seen) << "plates hide the moon";
}

// The achievements show only the entries of the page turned to.
TEST_P(MenuScreens, TheAchievementsShowOnlyTheirPage)
{
    open("Achievements");
    auto* achievements = current_backend<AchievementsScreen>();
    ASSERT_NE(achievements, nullptr);
    ASSERT_GE(achievements->GetPageCount(), 2);
    std::vector<std::pair<Node*, int>> entries;
    for (size_t i = 0; i < achievements->GetEntries().size(); ++i)
        entries.emplace_back(achievements->GetEntries()[i].node, static_cast<int>(i) / achievements_screen::kPerPage);
    for (int page : {0, 1}) {
        SCOPED_TRACE("page " + std::to_string(page));
        turn(achievements, page);
        EXPECT_EQ(black_edge_pixels(snap()), 0);
        expect_only_page(entries, page);
    }
}

// Every text of the menus reads over whatever lies behind it, also when a cloud drifts
// behind it (a cloud grown over the whole sky); fewer shapes: the letters' sizes at a
// small, a large and a very wide screen.
class MenuTexts : public MenuScreens {
protected:
    // The screen opened at `entry` and set up, read over its sky, then under the cloud.
    void expect_texts_read(const char* entry, int mode = gameplay::Standard, const std::function<void()>& setUp = {})
    {
        SCOPED_TRACE(std::string(entry) + (mode == gameplay::Zen ? " (Zen)" : "") + (setUp ? " set up" : ""));
        open(entry, mode);
        if (setUp) {
            setUp();
            frames(30);
        }
        Node* decorations = find(root(), "DecorationsRoot");
        Node* cloud = nullptr;
        vadu::lib3d::node::Sprite* sky = nullptr;
        for (Node* child : (decorations ? decorations : root())->get_children()) {
            auto* sprite = dynamic_cast<vadu::lib3d::node::Sprite*>(child);
            if (sprite != nullptr && sprite->get_width() == 160 && cloud == nullptr)
                cloud = sprite;
            if (sprite != nullptr && (sky == nullptr || sprite->get_width() > sky->get_width()))
                sky = sprite;
        }
        for (const bool clouded : {false, true}) {
            if (clouded) {
                if (cloud == nullptr)
                    break; // a night sky
                const vadu::math::Vector3 at = sky->get_position();
                cloud->set_position({at.x, at.y, cloud->get_position().z});
                cloud->set_scale({60.0f, 60.0f, 1.0f});
            }
            SCOPED_TRACE(clouded ? "under a cloud" : "over the sky");
            // Every text as it is, all of them white, all black, then all hidden.
            std::vector<std::pair<vadu::lib3d::node::Text*, vadu::math::Vector3>> texts;
            visit(root(), true, [&texts](Node* node, bool visible) {
                auto* text = dynamic_cast<vadu::lib3d::node::Text*>(node);
                if (text == nullptr || !visible || text->get_text().empty())
                    return;
                vadu::math::Vector3 colour{1.0f, 1.0f, 1.0f};
                if (auto* material = text->find_object(vadu::Atom("Shader"), false))
                    material->get_attribute(vadu::Atom("Diffuse"), colour);
                texts.emplace_back(text, colour);
            });
            ASSERT_FALSE(texts.empty());
            const Frame shown = snap();
            for (auto& [text, colour] : texts)
                text->change_attribute(vadu::Atom("Color"), vadu::math::Vector3{1.0f, 1.0f, 1.0f});
            const Frame whitened = snap();
            for (auto& [text, colour] : texts)
                text->change_attribute(vadu::Atom("Color"), vadu::math::Vector3{0.0f, 0.0f, 0.0f});
            const Frame darkened = snap();
            for (auto& [text, colour] : texts) {
                text->change_attribute(vadu::Atom("Color"), colour);
                text->set_visible(false);
                text->mark_transform_changed();
            }
            const Frame hidden = snap();
            for (auto& [text, colour] : texts) {
                text->set_visible(true);
                text->mark_transform_changed();
            }
            const std::vector<Group> groups = reading(shown, whitened, darkened, hidden);
            EXPECT_FALSE(groups.empty());
            for (const Group& group : groups) {
                EXPECT_GE(group.share(), 0.8) << "the text at pixels " << group.left << "," << group.top << " to "
                                               << group.right << "," << group.bottom << ": "
                                               << texts_at(texts, group, shown);
            }
        }
    }
};

TEST_P(MenuTexts, TheMainMenuAndItsPlayersRead)
{
    expect_texts_read("MainMenu");
    // A name on a yellow slot and the current one on the blue slot.
    expect_texts_read("MainMenu", gameplay::Standard, [this] { current_backend<MainMenuScreen>()->OpenSelectWindow(); });
}

TEST_P(MenuTexts, TheLeaderboardsAndTheCreditsRead)
{
    expect_texts_read("Leaderboards");
    expect_texts_read("Credits", gameplay::Standard, [this] { frames(120); });
}

// The level maps' texts read, scores on the plates too, and each plate's type mark (day,
// night, under water) stands out from the plate.
TEST_P(MenuTexts, TheLevelMapsReadAndTheirMarksStandOut)
{
    for (const int mode : {gameplay::Standard, gameplay::Zen}) {
        expect_texts_read("LevelMap", mode);
        const Frame shown = snap();
        std::vector<std::string> types;
        for (const auto& [control, level] : current_backend<LevelSelectScreen>()->GetButtons()) {
            Node* mark = find(control->GetImpl()->GetNode(), "LevelType");
            if (!mark->is_visible() || !control->GetImpl()->GetNode()->is_visible())
                continue;
            SCOPED_TRACE(std::string("the mark of level ") + std::to_string(level->number) + " (" +
                         level->type.c_str() + ")");
            types.push_back(level->type.c_str());
            const std::vector<bool> drawn = ink_of(mark, shown);
            EXPECT_GT(count(drawn), 20);
            EXPECT_GE(mark_contrast(shown, drawn), 3.0);
        }
        for (const char* type : {"Day", "Night", "Underwater"})
            EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << "no open " << type << " level";
    }
}

TEST_P(MenuTexts, TheAchievementsRead)
{
    expect_texts_read("Achievements");
}

TEST_P(MenuTexts, TheStoresTheSocialScreenAndTheEndRead)
{
    expect_texts_read("Store", gameplay::Standard, [this] { current_backend<StoreScreen>()->OnBuy(vadu::Atom("Button2")); });
    expect_texts_read("ZenStore", gameplay::Zen);
    expect_texts_read("Like");
    expect_texts_read("GameComplete", gameplay::Standard, [this] { frames(60); });
}

INSTANTIATE_TEST_SUITE_P(Shapes, MenuScreens,
                         ::testing::ValuesIn(shell_test::desktops({{1920, 1080}, {1024, 768}, {2560, 1080},
                                                                   {3840, 1080}, {2400, 600}})),
                         shell_test::desktop_case_name);

INSTANTIATE_TEST_SUITE_P(Shapes, MenuTexts,
                         ::testing::ValuesIn(shell_test::desktops({{1920, 1080}, {1024, 768}, {2400, 600}})),
                         shell_test::desktop_case_name);

} // namespace screen_legibility_test_file
