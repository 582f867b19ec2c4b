/*
 * Drives the window that ends a level. The constructor wires the six named buttons to handlers
 * through click signals, and Open shows the finish or game-over window, fills its labels and
 * starts a slide in. Update plays the current slide each frame. A leaving button sets leaving_ and
 * slides the window off one side; when that slide ends, its completion changes the screen, with
 * back (finish window only) and continue first trying the game-complete screen. The store button
 * only pushes the store screen and leaves the window open.
 */
#include "sources/gameplay/finish_window.h"

#include "game/controls/button.h"
#include "game/screen.h"
#include "game/screen_manager.h"
#include "game/service_provider.h"
#include "sources/gameplay/actions.h"
#include "sources/gameplay/format_thousands.h"
#include "sources/gameplay/node_helpers.h"
#include "sources/gameplay/running_level.h"
#include "sources/gameplay/shape_chain.h"
#include "sources/gameplay/shell_services.h"
#include "vadu/lib3d/node/node.h"

namespace gameplay {

using vadu::Atom;
using vadu::lib3d::node::Node;
using vadu::math::Vector3;

namespace {

struct ButtonBinding {
    const char* name;
    void (FinishWindow::*handler)();
};

// Back and store appear twice because both windows have them; continue belongs to the finish
// window and restart to the game-over one.
constexpr ButtonBinding kButtons[] = {
    {"FinishButtonBack", &FinishWindow::OnBack},     {"FinishButtonStore", &FinishWindow::OnStore},
    {"FinishButtonContinue", &FinishWindow::OnContinue}, {"GameoverButtonBack", &FinishWindow::OnBack},
    {"GameoverButtonStore", &FinishWindow::OnStore}, {"GameoverButtonRestart", &FinishWindow::OnRestart},
};

} // namespace

// self_ holds this; each click handler keeps only a weak copy, so once the window is destroyed,
// and self_ with it, a late click does nothing.
FinishWindow::FinishWindow(game::ScreenSite& site) : site_(site), self_(std::make_shared<FinishWindow*>(this))
{
    game::Screen* screen = site_.GetScreen();
    if (!screen)
        return;
    for (const ButtonBinding& binding : kButtons) {
        const Atom name(binding.name);
        game::controls::Control* control = screen->FindControl(name);
        game::controls::ButtonImpl* button = game::controls::as_button(control);
        if (!button)
            continue;
        std::weak_ptr<FinishWindow*> self = self_;
        const auto handler = binding.handler;
        const auto id = button->GetClickSignal().Connect([self, handler](game::controls::Control*) {
            // A window on its way out takes no more clicks: the second click of a double
            // click would land on whichever button slides under the pointer.
            if (const auto window = self.lock(); window && !(*window)->leaving_)
                ((*window)->*handler)();
        });
        // The control pointer is kept so the destructor can tell whether the button later found
        // under this name is still the connected one.
        connections_.push_back(Connection{name, control, id});
    }
}

FinishWindow::~FinishWindow()
{
    // The screen may already have dropped its controls: only a button still found under
    // its name is the one connected.
    game::Screen* screen = site_.GetScreen();
    for (const Connection& connection : connections_) {
        game::controls::Control* control = screen ? screen->FindControl(connection.name) : nullptr;
        if (control != connection.control)
            continue;
        if (game::controls::ButtonImpl* button = game::controls::as_button(control))
            button->GetClickSignal().Disconnect(connection.id);
    }
}

void FinishWindow::OpenFinish(int earned, RunningLevel& level) { Open(true, earned, level); }

void FinishWindow::OpenGameover(int earned, RunningLevel& level) { Open(false, earned, level); }

void FinishWindow::Open(bool finish, int earned, RunningLevel& level)
{
    is_finish_ = finish;
    level_ = &level;
    Node* root = site_.GetSceneRoot();
    window_ = root ? root->find_child(Atom(finish ? "FinishWindow" : "GameoverWindow"), true) : nullptr;
    // With no window node the labels stay unfilled and no slide starts; a later button then leads
    // on at once.
    if (!window_)
        return;
    window_->set_visible(true);
    // Slides in with ease-out, to x 0 from wherever the window stands.
    SlideTo(0.0f, true, nullptr);

    const ShapeChain& chain = level.Chain();
    const char* prefix = finish ? "Finish" : "Gameover";
    const auto label = [&](const char* name, const vadu::String& text) {
        // Labels are named prefix plus field, e.g. "FinishTurns" or "GameoverMaxCombo".
        SetChildText(window_, Atom((vadu::String(prefix) + name).c_str()), text);
    };
    label("Turns", vadu::format("%d", chain.StepNumber()));
    label("MaxCombo", vadu::format("%d", chain.BestCombo()));
    label("Earned", FormatThousands(earned));
    if (finish) {
        const LevelProfile* record = level.Record();
        label("TotalScore", FormatThousands(record ? ShellServices::Get().GetLevelScore(*record) : 0));
    }
}

void FinishWindow::SlideTo(float x, bool easeOut, void (FinishWindow::*done)())
{
    const Vector3 from = window_->get_position();
    // y is forced to 0 and z kept, so only x and y can change.
    auto slide = std::make_unique<MoveAction>(window_, SlideTime, from, Vector3{x, 0.0f, from.z});
    if (easeOut)
        slide->SetEasing(std::make_unique<EaseQuartOut>());
    else
        slide->SetEasing(std::make_unique<EaseQuartIn>());
    if (done)
        slide->SetOnFinished([this, done](BaseAnimation*) { (this->*done)(); });
    // The old slide goes unfinished: only the newest slide's completion runs.
    slide_ = std::move(slide);
}

void FinishWindow::Update(float dt)
{
    if (!slide_)
        return;
    // A new slide is started on its first update after SlideTo.
    if (!slide_->IsStarted()) {
        slide_->Start();
        slide_->SetStarted(true);
    }
    slide_->Update(dt);
    if (!slide_->IsFinished())
        return;
    // Out of the slot first: the completion may start a new slide.
    std::unique_ptr<MoveAction> ended = std::move(slide_);
    ended->Finish();
}

void FinishWindow::SlideOut(float x, void (FinishWindow::*done)())
{
    // Set before sliding, so clicks during the slide out are ignored; the store button never sets
    // it.
    leaving_ = true;
    if (!window_) {
        // Nothing to slide: the button leads on at once.
        slide_.reset();
        (this->*done)();
        return;
    }
    SlideTo(x, false, done);
}

// A full screen width, so a window at x 0 ends one screen's width off to the side.
float FinishWindow::LayoutWidth() { return ShellServices::Get().GetScreenSize().x; }

void FinishWindow::OnBack()
{
    ShellServices::Get().Play(SoundId::ButtonClick);
    SlideOut(-LayoutWidth(), &FinishWindow::OnBackDone);
}

void FinishWindow::OnRestart()
{
    ShellServices::Get().Play(SoundId::ButtonClick);
    SlideOut(-LayoutWidth(), &FinishWindow::OnRestartDone);
}

void FinishWindow::OnContinue()
{
    ShellServices::Get().Play(SoundId::ButtonClick);
    // Continue leaves to the right; back and restart leave to the left.
    SlideOut(LayoutWidth(), &FinishWindow::OnContinueDone);
}

void FinishWindow::OnStore()
{
    ShellServices::Get().Play(SoundId::ButtonClick);
    if (game::ScreenManager* manager = Manager())
        manager->PushScreen("Store");
}

void FinishWindow::OnBackDone()
{
    // Only the finish window's back button can lead to the game-complete screen.
    if (is_finish_ && TryGameComplete())
        return;
    ChangeScreen("Menu");
}

void FinishWindow::OnRestartDone() { ChangeScreen("Restart"); }

void FinishWindow::OnContinueDone()
{
    ShellServices& shell = ShellServices::Get();
    // The next level is looked up before the game-complete check, but game complete wins; with no
    // record or no next level, the menu follows.
    LevelProfile* record = level_ ? level_->Record() : nullptr;
    LevelProfile* next = record ? shell.NextLevel(*record) : nullptr;
    if (TryGameComplete())
        return;
    if (!next) {
        ChangeScreen("Menu");
        return;
    }
    shell.SetCurrentLevel(next);
    ChangeScreen("Restart");
}

bool FinishWindow::TryGameComplete()
{
    ShellServices& shell = ShellServices::Get();
    // If the game is already complete or a level is still open, this returns false and the caller
    // picks its own screen; setting the flag makes it happen only once.
    if (shell.IsGameComplete() || !shell.AllLevelsCompleted())
        return false;
    shell.SetGameComplete(true);
    ChangeScreen("GameComplete");
    return true;
}

game::ScreenManager* FinishWindow::Manager()
{
    game::ServiceProvider* provider = site_.GetServiceProvider();
    return provider ? provider->Get<game::ScreenManager>() : nullptr;
}

void FinishWindow::ChangeScreen(const char* exit)
{
    // Without a provider or a screen manager, the screen stays as it is.
    if (game::ScreenManager* manager = Manager())
        manager->ChangeScreen(exit, false);
}

} // namespace gameplay
