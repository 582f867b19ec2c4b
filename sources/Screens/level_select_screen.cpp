/*
 * Builds the level map for the current game mode. Init totals the mode's best scores and raises
 * the profile's stored total. It then clones the "LevelButton" template into one plate per level,
 * page by page, each with a button that starts that level. The level_map helpers convert between a
 * level number and its page, row and column. The page last shown is kept in a global per mode, and
 * a cheat-code connection, made in Init and cut in the destructor, unlocks every plate at once.
 */
#include "sources/Screens/level_select_screen.h"

#include <array>
#include <cstdio>

#include "game/controls/more_controls.h"
#include "game/screen.h"
#include "sources/game_sizes.h"
#include "sources/gameplay/action_manager.h"
#include "sources/gameplay/balance.h"
#include "sources/gameplay/cheat_codes.h"
#include "sources/gameplay/format_thousands.h"
#include "sources/gameplay/node_helpers.h"
#include "sources/globals.h"
#include "sources/profile_manager.h"
#include "vadu/exception.h"
#include "vadu/font/text.h"
#include "vadu/lib3d/node/node.h"
#include "vadu/lib3d/node/sprite.h"

using vadu::lib3d::node::Node;
using vadu::math::Vector3;

namespace level_map {

// Level numbers start at 1: number 1 is page 0, row 0, column 0, and number kColumns + 1 begins
// row 1.
Slot SlotOf(int number)
{
    const int index = number - 1;
    return Slot{index / kPerPage, (index % kPerPage) / kColumns, index % kColumns};
}

// NumberAt(0, 0, 0) is 1, and each later page adds kRows * kColumns.
int NumberAt(int page, int row, int column)
{
    return kColumns * (kRows * page + row) + column + 1;
}

// A count that fills its pages exactly adds no page: kPerPage levels make one page, and kPerPage +
// 1 make two.
int PageCount(int levels)
{
    return (levels - 1) / kPerPage + 1;
}

// Starts at n, the number of standard levels, and walks down past levels that are scored or
// locked. It stops at the first level that is neither, or at a missing number. Worked: with ten
// levels, 1 to 4 scored, 5 open and unscored and 6 to 10 locked, the walk passes 10 through 6 and
// returns level 5's page.
int StartPage(const std::vector<gameplay::LevelProfile>& levels)
{
    int n = 0;
    for (const gameplay::LevelProfile& level : levels) {
        if (level.mode == gameplay::Standard)
            ++n;
    }
    auto find = [&levels](int number) -> const gameplay::LevelProfile* {
        for (const gameplay::LevelProfile& level : levels) {
            if (level.number == number && level.mode == gameplay::Standard)
                return &level;
        }
        return nullptr;
    };
    for (const gameplay::LevelProfile* level = find(n); level && (level->bestScore > 0 || level->locked);
         level = find(n))
        --n;
    return (n - 1) / kPerPage;
}

} // namespace level_map

namespace {

// The scroll shows a plate by its column: dx wide and centred on the plate, across a band
// about its middle. A plate's place is under "ButtonsRoot", the scroll's area the screen's,
// so the rectangle carries the root's own place.
std::array<float, 4> plate_cell(const Vector3& root, float dx)
{
    return {root.x - dx * 0.5f, root.y - PageDots::kItemBand * 0.5f, dx, PageDots::kItemBand};
}

// Returns the first level with this number and mode, or null; Init leaves such grid slots empty.
gameplay::LevelProfile* find_level(std::vector<gameplay::LevelProfile>& levels, int number, int mode)
{
    for (gameplay::LevelProfile& level : levels) {
        if (level.number == number && level.mode == mode)
            return &level;
    }
    return nullptr;
}

} // namespace

// The scene file is chosen from GameMode at construction.
LevelSelectScreen::LevelSelectScreen()
    : MenuScreen(GameMode == gameplay::Zen ? "data/decorations/zenlevelmap.xml" : "data/decorations/levelmap.xml")
{
}

LevelSelectScreen::~LevelSelectScreen()
{
    // The cheat connection's callback captures this, so it is cut before the screen goes away.
    ActionManager::Global().Clear();
    if (unlockConnected)
        gameplay::CheatCodes::Instance().LevelsCode().Disconnect(unlockConnection);
}

int& LevelSelectScreen::RememberedPage()
{
    // Returns a reference to a global, so a page written through it outlasts this screen and is
    // reused the next time the map opens in the same mode.
    return GameMode == gameplay::Zen ? LevelMapPageZen : LevelMapPageStandard;
}

void LevelSelectScreen::Init()
{
    PlayMainTheme();
    unlockConnection = gameplay::CheatCodes::Instance().LevelsCode().Connect([this] { UnlockAllLevels(); });
    unlockConnected = true;

    BindButton("storeButton", [this] { OnStore(); });
    BindButton("ButtonBack", [this] { BackToMenu(); });
    BindButton("ButtonLeft", [this] { OnPrevPage(); });
    BindButton("ButtonRight", [this] { OnNextPage(); });

    game::ScreenSite* site = GetSite();
    game::Screen& screen = *site->GetScreen();
    ProfileManager* profiles = ProfileManager::Instance();
    PlayerProfile* player = profiles ? profiles->current : nullptr;
    if (!player)
        throw vadu::Gluck("LevelSelectScreen::Init", vadu::String("No current profile"));
    std::vector<gameplay::LevelProfile>& levels = player->levels.levels;

    int64_t sum = 0;
    int count = 0;
    for (const gameplay::LevelProfile& level : levels) {
        if (level.mode == GameMode) {
            sum += level.bestScore;
            ++count;
        }
    }
    // The sum is clamped to INT32_MAX, and this code only raises the stored total. With 5000
    // stored and a sum of 4200, the stored value stays 5000 while the label shows 4200.
    const int32_t total = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
    int32_t& stored = GameMode == gameplay::Zen ? player->totalScoreZen : player->totalScoreStandard;
    if (stored < total)
        stored = total;
    gameplay::SetChildText(GetSceneRoot(), "ScoreLabel", gameplay::FormatThousands(total));

    auto* scrollControl = dynamic_cast<game::controls::Scroll*>(screen.FindControl("scroll"));
    game::controls::Button* levelButton = GetButton("LevelButton");
    Node* templateNode = FindNode("LevelButton");
    Node* buttonsRoot = FindNode("ButtonsRoot");
    Node* buttonsOffset = FindNode("ButtonsOffset");
    if (!scrollControl || !templateNode || !buttonsRoot || !buttonsOffset)
        throw vadu::Gluck("LevelSelectScreen::Init", vadu::String("Unable to find the level map's nodes"));
    scroll = scrollControl->GetScrollImpl();
    const float dx = buttonsOffset->get_position().x;
    const float dy = buttonsOffset->get_position().y;

    GameSizes* sizes = GameSizes::Instance();
    pageCount = level_map::PageCount(count);
    pageDots.Build(*this, *scroll, pageCount);

    const Vector3 rootAt = buttonsRoot->get_position();
    // Walks every grid slot in number order, so a level missing from the profile leaves a hole
    // rather than shifting later plates.
    for (int p = 0; p < pageCount; ++p) {
        for (int r = 0; r < level_map::kRows; ++r) {
            for (int c = 0; c < level_map::kColumns; ++c) {
                const int number = level_map::NumberAt(p, r, c);
                gameplay::LevelProfile* level = find_level(levels, number, GameMode);
                if (!level)
                    continue;
                Node* clone = templateNode->clone();
                char name[32];
                std::snprintf(name, sizeof(name), "LevelButton%d", number);
                clone->set_name(vadu::Atom(name));
                buttonsRoot->add_child(clone, true);
                // Positions are relative to "ButtonsRoot": x advances one field width per page and
                // dx per column, and y falls by dy per row.
                clone->set_position({static_cast<float>(p) * sizes->fieldWidth + static_cast<float>(c) * dx,
                                     -static_cast<float>(r) * dy, 0.0f});
                clone->set_visible(true);
                // A locked plate shows the chain, hides the level type, uses the
                // "level_unavailable" frame and gets a disabled button. An open plate shows the
                // frame "level_select_" plus the level's type.
                const bool locked = level->locked != 0;
                if (Node* chain = clone->find_child("ButtonChain", false))
                    chain->set_visible(locked);
                char digits[16];
                std::snprintf(digits, sizeof(digits), "%d", number);
                gameplay::SetChildText(clone, "ButtonNumber", digits);
                ShowScore(clone, *level);
                if (Node* type = clone->find_child("LevelType", false)) {
                    type->set_visible(!locked);
                    if (!locked) {
                        if (auto* sprite = gameplay::AsSprite(type))
                            sprite->set_frame(vadu::Atom(vadu::String("level_select_") + level->type));
                    }
                }
                if (auto* sprite = gameplay::AsSprite(clone))
                    sprite->set_frame(locked ? "level_unavailable" : "level_unlocked");
                game::controls::Button* control = AddPlateButton(*clone, *levelButton);
                Connect(control->GetButtonImpl(), [this](game::controls::Control* pressed) { StartLevel(pressed); });
                control->SetEnabled(!locked);
                // Pairs each control with a pointer into the profile's level vector, which
                // StartLevel and UnlockAllLevels follow. That vector must not reallocate while the
                // screen is alive.
                buttonLevels.emplace_back(control, level);
                const std::array<float, 4> cell = plate_cell(rootAt, dx);
                scroll->AddControl(control, cell);
                pageDots.AddItem(*clone, cell);
            }
        }
    }
    // When present, these nodes move into the scroll so they move with the plates.
    for (const char* name : {"MoreLevels", "MoreLevelsPicture"}) {
        if (Node* more = FindTopNode(name))
            scroll->AddNode(more);
    }
    // The template and its button stay in the scene, disabled and hidden, so only the clones
    // react.
    levelButton->SetEnabled(false);
    templateNode->set_visible(false);

    scroll->SetContentSize(sizes->fieldWidth * static_cast<float>(pageCount), 10.0f);
    scroll->SetValue(scroll->GetValue());

    if (pageCount > 1) {
        scroll->SetOnScroll([this](const game::controls::ScrollImpl::Page& page) { OnPageChanged(page.first); });
        int& remembered = RememberedPage();
        // Clamps the remembered page into range: -3 becomes 0, and 5 with three pages becomes 2.
        if (remembered < 0 || remembered >= pageCount)
            remembered = remembered < 0 ? 0 : pageCount - 1;
        pageDots.PlaceMarker(remembered);
        scroll->ScrollToPage({remembered, 0}, false);
    }
}

// Gives the new button over the plate the prototype's base rectangle and layer. It also copies the
// prototype's states onto the plate when there are any, so each plate responds as the template
// does.
game::controls::Button* LevelSelectScreen::AddPlateButton(Node& plate, const game::controls::Button& prototype)
{
    game::controls::Button* control = AddButtonOver(plate);
    game::controls::ButtonImpl* impl = control->GetButtonImpl();
    game::controls::ButtonImpl* model = prototype.GetButtonImpl();
    const auto& rectangle = model->GetBaseRectangle();
    impl->SetRectangle(rectangle[0], rectangle[1], rectangle[2], rectangle[3]);
    control->SetLayer(prototype.GetLayer());
    if (model->GetStates() && model->GetStates()->GetStateCount() > 0)
        impl->GetStates()->SetStates(*model->GetStates(), &plate);
    return control;
}

void LevelSelectScreen::OnUpdate(double dt)
{
    pageDots.ShowItemsInView();
    MenuScreen::OnUpdate(dt);
}

void LevelSelectScreen::ShowScore(Node* button, const gameplay::LevelProfile& level)
{
    // A score shows only when it is positive and the plate has a "ButtonScore" child. Zen scores
    // are white and standard scores dark blue.
    if (level.bestScore <= 0)
        return;
    Node* score = button->find_child("ButtonScore", false);
    if (!score)
        return;
    score->set_visible(true);
    gameplay::SetChildText(button, "ButtonScore", gameplay::FormatThousands(level.bestScore));
    const Vector3 colour = GameMode == gameplay::Zen ? Vector3{1.0f, 1.0f, 1.0f} : Vector3{0.03f, 0.24f, 0.4f};
    score->change_attribute(vadu::Atom("Color"), colour);
}

void LevelSelectScreen::OnPrevPage()
{
    pageDots.Step(-1);
}

void LevelSelectScreen::OnNextPage()
{
    pageDots.Step(1);
}

void LevelSelectScreen::OnPageChanged(int pageX)
{
    RememberedPage() = pageX;
    pageDots.MoveMarker(pageX);
}

void LevelSelectScreen::StartLevel(game::controls::Control* button)
{
    // Finds the pressed control by linear search; an unknown control does nothing, and a locked
    // level starts nothing.
    for (const auto& [control, level] : buttonLevels) {
        if (control != button)
            continue;
        if (level->locked)
            return;
        PlayClick();
        CurrentLevel = level;
        ChangeScreen("Game");
        return;
    }
}

void LevelSelectScreen::OnStore()
{
    PlayClick();
    PushScreen("Store");
}

void LevelSelectScreen::UnlockAllLevels()
{
    // With no plates built, there is nothing to unlock.
    if (buttonLevels.empty())
        return;
    // The first record in level-list order, the same on every run.
    const_cast<gameplay::Balance&>(gameplay::Balance::Instance()).ZenPrice = buttonLevels.front().second->bestScore;
    // Each plate gets the open look, an enabled button and an unlocked record. A level with a best
    // score of 0 is given 100.
    for (const auto& [control, level] : buttonLevels) {
        Node* node = control->GetButtonImpl()->GetNode();
        if (node) {
            if (Node* chain = node->find_child("ButtonChain", false))
                chain->set_visible(false);
            if (auto* sprite = gameplay::AsSprite(node))
                sprite->set_frame("level_unlocked");
            ShowScore(node, *level);
            if (Node* type = node->find_child("LevelType", false)) {
                type->set_visible(true);
                if (auto* sprite = gameplay::AsSprite(type))
                    sprite->set_frame(vadu::Atom(vadu::String("level_select_") + level->type));
            }
        }
        control->SetEnabled(true);
        level->locked = 0;
        if (level->bestScore == 0)
            level->bestScore = 100;
    }
}
