#pragma once

// The level map: the current mode's levels as buttons on pages of 24 (six columns by four
// rows) in a paged scroll, page dots with a marker that hops between them, arrows, the
// mode's total, and the way to the store and back to the main menu.

#include <cstdint>
#include <vector>

#include "sources/Screens/menu_screen.h"
#include "sources/Screens/page_dots.h"
#include "sources/gameplay/level_profile.h"

namespace game::controls {
class Button;
class ScrollImpl;
}

namespace level_map {

constexpr int kColumns = 6;
constexpr int kRows = 4;
constexpr int kPerPage = kColumns * kRows;

struct Slot {
    int page = 0;
    int row = 0;
    int column = 0;
};
// Where level number n (from 1) sits.
Slot SlotOf(int number);
// The number at a slot: 6 (4p + r) + c + 1.
int NumberAt(int page, int row, int column);
// (n - 1) / 24 + 1, truncating toward zero: no levels still make one page.
int PageCount(int levels);
// The Standard page of the highest open level not yet completed (see the main menu).
int StartPage(const std::vector<gameplay::LevelProfile>& levels);

} // namespace level_map

class LevelSelectScreen : public MenuScreen {
public:
    LevelSelectScreen();
    // Empties the global ActionManager, then leaves the keyboard code.
    ~LevelSelectScreen() override;

    void OnPrevPage();
    void OnNextPage();
    void OnPageChanged(int pageX);
    void StartLevel(game::controls::Control* button);
    void OnStore();
    // The keyboard code's unlock: every level of the map opens.
    void UnlockAllLevels();

    int GetPageCount() const noexcept { return pageCount; }
    const std::vector<vadu::lib3d::node::Node*>& GetDots() const noexcept { return pageDots.GetDots(); }
    // The level buttons in level-list order, with their records.
    const std::vector<std::pair<game::controls::Button*, gameplay::LevelProfile*>>& GetButtons() const noexcept
    {
        return buttonLevels;
    }
    game::controls::ScrollImpl* GetScroll() const noexcept { return scroll; }

protected:
    void Init() override;
    // Only the plates in the scroll's area show; then the global ActionManager.
    void OnUpdate(double dt) override;

private:
    // A button over a plate with the template's rectangle, layer and states.
    game::controls::Button* AddPlateButton(vadu::lib3d::node::Node& plate, const game::controls::Button& prototype);
    void ShowScore(vadu::lib3d::node::Node* button, const gameplay::LevelProfile& level);
    int& RememberedPage();

    PageDots pageDots;
    // In the order they were made, which is level-list order.
    std::vector<std::pair<game::controls::Button*, gameplay::LevelProfile*>> buttonLevels;
    uint32_t unlockConnection = 0;
    bool unlockConnected = false;
    int pageCount = 1;
    game::controls::ScrollImpl* scroll = nullptr;
};
