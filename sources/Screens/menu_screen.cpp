/*
 * Base of the menu screens. A background of decorations is loaded on the first OnInitialized, then
 * the subclass's Init runs, and each Update moves the decorations before calling OnUpdate. Named
 * controls are looked up with a type check, and every click connection is recorded so the
 * destructor can undo it. Each way out goes through Leave, which lets a screen leave once until it
 * is activated again. Three static slots let tests replace the decorations loader, the click sound
 * and the main theme.
 */
#include "sources/Screens/menu_screen.h"

#include "game/screen.h"
#include "game/screen_manager.h"
#include "sources/gameplay/action_manager.h"
#include "sources/gameplay/decorations.h"
#include "sources/gameplay/level_loader.h"
#include "sources/sound_manager.h"
#include "vadu/exception.h"
#include "vadu/lib3d/node/node.h"

namespace {

// The default loader, used whenever no replacement has been set.
std::unique_ptr<gameplay::Decorations> load_decorations(const vadu::filesystem::String& path)
{
    return gameplay::LevelLoader::LoadDecorationsOnly(path);
}

// Function-local statics shared by every menu screen for the whole run. An empty function in a
// slot means the game's own behaviour is used.
MenuScreen::DecorationsLoader& loader_slot()
{
    static MenuScreen::DecorationsLoader loader;
    return loader;
}

MenuScreen::ClickSound& click_slot()
{
    static MenuScreen::ClickSound sound;
    return sound;
}

MenuScreen::ClickSound& theme_slot()
{
    static MenuScreen::ClickSound music;
    return music;
}

} // namespace

MenuScreen::MenuScreen(const char* path) : decorationsPath(path, true) {}

MenuScreen::~MenuScreen()
{
    // The screen destroys its backend before its controls: the buttons are still there.
    for (const auto& [button, id] : connections)
        button->GetClickSignal().Disconnect(id);
}

void MenuScreen::SetDecorationsLoader(DecorationsLoader loader)
{
    loader_slot() = std::move(loader);
}

void MenuScreen::SetClickSound(ClickSound sound)
{
    click_slot() = std::move(sound);
}

// A replacement sound, when one is set, is played instead of the game's click.
void MenuScreen::PlayClick()
{
    if (click_slot())
        click_slot()();
    else
        PlaySound(gameplay::SoundId::ButtonClick);
}

void MenuScreen::SetMainTheme(ClickSound music)
{
    theme_slot() = std::move(music);
}

void MenuScreen::PlayMainTheme()
{
    if (theme_slot())
        theme_slot()();
    else
        SoundManager::Instance()->PlayMainTheme();
}

void MenuScreen::Update(double dt)
{
    // Nothing is driven before OnInitialized, so OnUpdate never runs before Init.
    if (!initialized)
        return;
    if (decorations)
        decorations->Update(static_cast<float>(dt));
    // The base OnUpdate steps the global ActionManager, so an override that does not call it
    // leaves those actions standing still.
    OnUpdate(dt);
}

void MenuScreen::OnUpdate(double dt)
{
    ActionManager::Global().Update(static_cast<float>(dt));
}

void MenuScreen::OnInitialized()
{
    // The slot is read here rather than at construction, so a loader set after the screen was made
    // still applies.
    decorations = loader_slot() ? loader_slot()(decorationsPath) : load_decorations(decorationsPath);
    vadu::lib3d::node::Node* parent = GetDecorationsParent();
    // With no decorations or no parent, nothing is built, but the screen still counts as
    // initialized and Init still runs.
    if (decorations && parent)
        decorations->Create(parent);
    initialized = true;
    // Init comes last, so the decorations already exist when it runs.
    Init();
}

vadu::lib3d::node::Node* MenuScreen::GetDecorationsParent() const
{
    vadu::lib3d::node::Node* parent = FindTopNode("DecorationsRoot");
    return parent ? parent : GetSceneRoot();
}

game::controls::Button* MenuScreen::GetButton(const vadu::Atom& name)
{
    game::ScreenSite* site = GetSite();
    // A missing site or screen gives a null control, which ends in the throw below.
    game::controls::Control* control = site && site->GetScreen() ? site->GetScreen()->FindControl(name) : nullptr;
    auto* button = dynamic_cast<game::controls::Button*>(control);
    // Both tests must pass, so a control that casts to Button but reports another type name is
    // also rejected.
    if (!button || control->GetTypeName() != vadu::Atom("Button"))
        throw vadu::Gluck("MenuScreen::GetButton", "Unable to find key " + name.get_name());
    return button;
}

game::controls::Slider* MenuScreen::GetSlider(const vadu::Atom& name)
{
    game::ScreenSite* site = GetSite();
    game::controls::Control* control = site && site->GetScreen() ? site->GetScreen()->FindControl(name) : nullptr;
    auto* slider = dynamic_cast<game::controls::Slider*>(control);
    if (!slider || control->GetTypeName() != vadu::Atom("Slider"))
        throw vadu::Gluck("MenuScreen::GetSlider", "Unable to find key " + name.get_name());
    return slider;
}

void MenuScreen::BindButton(const vadu::Atom& name, std::function<void()> handler)
{
    // The clicked control passed by the signal is dropped, and only the bound handler is called.
    Connect(GetButton(name)->GetButtonImpl(), [handler = std::move(handler)](game::controls::Control*) { handler(); });
}

void MenuScreen::Connect(game::controls::ButtonImpl* button, std::function<void(game::controls::Control*)> handler)
{
    // A null impl is skipped, and no connection is recorded for it.
    if (!button)
        return;
    // The id is kept so the destructor can disconnect exactly this handler.
    connections.emplace_back(button, button->GetClickSignal().Connect(std::move(handler)));
}

game::controls::Button* MenuScreen::AddButtonOver(vadu::lib3d::node::Node& node)
{
    // The screen needs a site that already has a screen, because this is dereferenced without a
    // check.
    game::Screen& screen = *GetSite()->GetScreen();
    auto control = std::make_unique<game::controls::Button>();
    control->SetName(node.get_name());
    control->SetSceneRoot(screen.GetSceneRoot());
    game::controls::ButtonImpl* impl = control->GetButtonImpl();
    impl->SetLinked(true);
    impl->SetNodeName(node.get_name().get_name());
    // The pointer is taken before the move, and the screen owns the control from here on.
    game::controls::Button* added = control.get();
    screen.AddControl(std::move(control));
    return added;
}

vadu::lib3d::node::Node* MenuScreen::GetSceneRoot() const
{
    game::ScreenSite* site = GetSite();
    return site ? site->GetSceneRoot() : nullptr;
}

vadu::lib3d::node::Node* MenuScreen::FindNode(const vadu::Atom& name) const
{
    vadu::lib3d::node::Node* root = GetSceneRoot();
    return root ? root->find_child(name, true) : nullptr;
}

vadu::lib3d::node::Node* MenuScreen::FindTopNode(const vadu::Atom& name) const
{
    vadu::lib3d::node::Node* root = GetSceneRoot();
    if (!root)
        return nullptr;
    // The root itself matches before its direct children are searched.
    if (root->get_name() == name)
        return root;
    return root->find_child(name, false);
}

namespace {

game::ScreenManager* screen_manager(game::ScreenSite* site)
{
    // A null site or provider yields no manager.
    game::ServiceProvider* provider = site ? site->GetServiceProvider() : nullptr;
    return provider ? provider->Get<game::ScreenManager>() : nullptr;
}

} // namespace

game::ScreenManager* MenuScreen::Leave()
{
    if (left)
        return nullptr;
    game::ScreenManager* manager = screen_manager(GetSite());
    // The flag is set only when a manager was found, so a request that found none can be made
    // again.
    left = manager != nullptr;
    return manager;
}

void MenuScreen::OnActivate()
{
    // Once this screen is current again, the next exit request is honoured.
    left = false;
}

void MenuScreen::ChangeScreen(const char* exit)
{
    if (game::ScreenManager* manager = Leave())
        manager->ChangeScreen(exit, false);
}

void MenuScreen::PushScreen(const char* exit)
{
    if (game::ScreenManager* manager = Leave())
        manager->PushScreen(exit);
}

void MenuScreen::BackToMenu()
{
    PlayClick();
    if (game::ScreenManager* manager = Leave())
        manager->ResetToScreen("Menu", false);
}
