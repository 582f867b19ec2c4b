/*
 * Runs the main menu screen. Init binds each named button or slider to a handler and a group, and
 * EnableGroup then turns on only the controls of one group, so just one window (menu, profile
 * select, profile create, yes/no dialog or sound) takes clicks at a time. The sound and music
 * sliders keep their heads, the SoundManager and the current PlayerProfile in step. Fullscreen,
 * cursor, quit and website requests go through a MainMenuHost, which by default is ApplicationHost
 * forwarding to the application singleton. The destructor empties the global ActionManager and
 * disconnects the slider signals that BindSlider recorded.
 */
#include "sources/Screens/main_menu_screen.h"

#include <cmath>
#include <cstdio>

#include "game/screen.h"
#include "game/text_service.h"
#include "platform/system.h"
#include "platform/window.h"
#include "sources/application.h"
#include "sources/game_sizes.h"
#include "sources/gameplay/action_manager.h"
#include "sources/gameplay/actions.h"
#include "sources/gameplay/cheat_codes.h"
#include "sources/globals.h"
#include "sources/Screens/level_select_screen.h"
#include "sources/profile_manager.h"
#include "sources/sound_manager.h"
#include "vadu/exception.h"
#include "vadu/filesystem.h"
#include "vadu/font/text.h"
#include "vadu/lib3d/node/node.h"
#include "vadu/lib3d/node/sprite.h"
#include "vadu/log.h"
#include "vadu/path.h"
#include "vadu/stream.h"

using vadu::lib3d::node::Node;
using vadu::lib3d::node::Sprite;
using vadu::math::Vector3;

namespace {

// Each method looks the application instance up again on every call; when there is none it does
// nothing, or returns false or 0.
class ApplicationHost : public MainMenuHost {
public:
    bool IsFullscreen() override
    {
        QuilloTovraApplication* app = QuilloTovraApplication::Instance();
        return app && app->get_window().full_screen;
    }
    void ToggleFullscreen() override
    {
        if (QuilloTovraApplication* app = QuilloTovraApplication::Instance())
            platform::ToggleFullscreen(app->get_window());
    }
    uint8_t GetCursorType() override
    {
        QuilloTovraApplication* app = QuilloTovraApplication::Instance();
        return app ? app->cursorType : 0;
    }
    void SetCursorType(uint8_t type) override
    {
        if (QuilloTovraApplication* app = QuilloTovraApplication::Instance()) {
            app->cursorType = type;
            // Stores the new type on the application first, then passes the same type to
            // ApplyDisplaySettings.
            app->ApplyDisplaySettings(type);
        }
    }
    bool AskQuit() override
    {
        QuilloTovraApplication* app = QuilloTovraApplication::Instance();
        return app && app->AskQuit();
    }
    void Quit() override
    {
        if (QuilloTovraApplication* app = QuilloTovraApplication::Instance())
            app->Quit();
    }
    void OpenWebsite() override
    {
        const vadu::filesystem::String path("%app_path%/website.url", false);
        std::string detail;
        // A failed shell open is only logged with its detail; the player is shown nothing.
        if (platform::shell_open(path.c_str(), &detail) == platform::ShellOpenResult::failed)
            vadu::logs::note("MainMenuScreen: could not open the website: ", detail.c_str(), "\n");
    }
    vadu::math::Vector2<float> GetPointerAxes() override
    {
        // UpdatePointer maps these values as if -1 and 1 were the window edges, with y growing
        // upward.
        return {static_cast<float>(vadu::input::Manager::get_value("Mouse", "Axis_X")),
                static_cast<float>(vadu::input::Manager::get_value("Mouse", "Axis_Y"))};
    }
};

vadu::WString to_wstring(const std::u16string& text)
{
    // Copies each UTF-16 code unit into one WString element; nothing is recombined or converted.
    return vadu::WString(text.data(), text.data() + text.size());
}

std::u16string to_u16(const vadu::WString& text)
{
    return std::u16string(text.data(), text.size());
}

// The phrase with its first "%s" replaced; false when it has none.
bool fill_phrase(std::u16string& phrase, const std::u16string& value)
{
    // Only the first "%s" is filled: "Hi %s, %s" with "Ann" gives "Hi Ann, %s".
    const size_t at = phrase.find(u"%s");
    if (at == std::u16string::npos)
        return false;
    phrase.replace(at, 2, value);
    return true;
}

std::u16string phrase(game::ScreenSite* site, const char* name)
{
    // With no site, provider or TextService the phrase is empty, so fill_phrase finds no "%s" and
    // UpdateWelcome leaves the old text.
    game::ServiceProvider* provider = site ? site->GetServiceProvider() : nullptr;
    game::TextService* text = provider ? provider->Get<game::TextService>() : nullptr;
    if (!text)
        return u"";
    return to_u16(text->GetPhrase("default", "default", name));
}

void set_text(Node* node, const std::u16string& text)
{
    // A null node or a node that is not Text is ignored.
    if (auto* shown = dynamic_cast<vadu::lib3d::node::Text*>(node))
        shown->set_text(to_wstring(text), false);
}

bool file_exists(const char* path)
{
    // A vadu::Gluck thrown by open counts as a missing file; other exceptions still propagate.
    try {
        std::unique_ptr<vadu::Stream> stream = vadu::filesystem::open(vadu::filesystem::String(path, true));
        return stream && stream->is_good();
    } catch (const vadu::Gluck&) {
        return false;
    }
}

// A name ending in ".atlas" is an atlas shown at its first frame; any other a picture.
void set_named_texture(Sprite& sprite, const vadu::String& name)
{
    const std::string text(name.data(), name.size());
    // ".atlas" is 6 characters, so shorter names always go to set_texture.
    if (text.size() >= 6 && text.compare(text.size() - 6, 6, ".atlas") == 0)
        sprite.set_atlas_texture_index(name, 0);
    else
        sprite.set_texture(name, false);
}

} // namespace

std::unique_ptr<MainMenuHost> MakeApplicationHost()
{
    return std::make_unique<ApplicationHost>();
}

// A null host is replaced by MakeApplicationHost, so every host-> call in this class has a target.
MainMenuScreen::MainMenuScreen(std::unique_ptr<MainMenuHost> host_)
    : MenuScreen("data/decorations/mainmenu.xml"), host(host_ ? std::move(host_) : MakeApplicationHost())
{
}

MainMenuScreen::~MainMenuScreen()
{
    // The eye animation and the slider moves and scales were queued on this screen's nodes;
    // clearing stops them from running after the screen goes.
    ActionManager::Global().Clear();
    for (auto& [slider, ids] : sliderConnections) {
        // The indices follow the push order in BindSlider: value_changed, pressed, released.
        slider->value_changed.Disconnect(ids[0]);
        slider->pressed.Disconnect(ids[1]);
        slider->released.Disconnect(ids[2]);
    }
}

// A function-local static outlives each screen instance, so the level map start page is set on the
// first Init with a profile only once per run.
bool& MainMenuScreen::FirstInit()
{
    static bool first = true;
    return first;
}

PlayerProfile* MainMenuScreen::Current() const
{
    ProfileManager* profiles = ProfileManager::Instance();
    return profiles ? profiles->current : nullptr;
}

// GetButton's result is used without a check. A click is swallowed while a sliding rollout panel
// holds the button; otherwise it plays the click sound only when click is true and then runs the
// handler.
void MainMenuScreen::Bind(const vadu::Atom& name, int group, std::function<void()> handler, bool click)
{
    game::controls::Button* button = GetButton(name);
    Connect(button->GetButtonImpl(), [this, button, handler = std::move(handler), click](game::controls::Control*) {
        if (OnSlidingPanel(*button))
            return;
        if (click)
            PlayClick();
        handler();
    });
    // Registering the button with its group lets EnableGroup enable or disable it later.
    buttonGroups.emplace_back(button, group);
}

void MainMenuScreen::BindSlider(const vadu::Atom& name, std::function<void(float)> handler)
{
    game::controls::Slider* slider = GetSlider(name);
    std::vector<uint32_t> ids;
    // The three ids are pushed in the fixed order the destructor relies on.
    ids.push_back(slider->value_changed.Connect([handler = std::move(handler)](game::controls::Control*, float value) {
        handler(value);
    }));
    // Pressing grows the slider to 1.1 and releasing returns it to 1.0, both animated by
    // OnSliderScale.
    ids.push_back(slider->pressed.Connect([this](game::controls::Control* control) { OnSliderScale(control, 1.1f); }));
    ids.push_back(slider->released.Connect([this](game::controls::Control* control) { OnSliderScale(control, 1.0f); }));
    sliderConnections.emplace_back(slider, std::move(ids));
    // Sliders join SoundGroup, so they work only while the sound window is open.
    buttonGroups.emplace_back(slider, SoundGroup);
}

void MainMenuScreen::Init()
{
    PlayMainTheme();
    // Buttons bound to none still play the click sound and are still grouped.
    auto none = [] {};
    Bind("playButton", MenuGroup, [this] { OnPlay(); }, true);
    Bind("zenButton", MenuGroup, [this] { OnZen(); }, true);
    // The panel toggles itself; it comes or goes under the pointer.
    Bind("otherRolloutButton", MenuGroup, [this] { DropRestOfRow(); }, true);
    Bind("optionsRolloutButton", MenuGroup, [this] { DropRestOfRow(); }, true);
    Bind("facebookButton", MenuGroup, [this] { PushScreen("Like"); }, true);
    Bind("leaderboardButton", MenuGroup, [this] { PushScreen("Leaderboards"); }, true);
    Bind("giftButton", MenuGroup, none, true);
    Bind("achievementsButton", MenuGroup, [this] { PushScreen("Achievements"); }, true);
    Bind("storeButton", MenuGroup, [this] { PushScreen("Store"); }, true);
    Bind("creditsButton", MenuGroup, [this] { PushScreen("Credits"); }, true);
    Bind("moregamesButton", MenuGroup, none, true);
    Bind("subscribeButton", MenuGroup, none, true);
    Bind("fullscreenButton", MenuGroup, [this] { ToggleFullscreen(); }, false);
    Bind("cursorTypeButton", MenuGroup, [this] { ToggleCursorType(); }, false);
    Bind("profileButton", MenuGroup, [this] { OpenSelectWindow(); }, false);
    Bind("profileSelectClose", SelectGroup, [this] { CloseSelectWindow(); }, false);
    Bind("createProfileButton", SelectGroup, [this] { OpenCreateWindow(); }, false);
    Bind("deleteProfileButton", SelectGroup, [this] { AskDeleteProfile(); }, false);
    // Buttons "profile0" to "profile4" each select their own index; UpdateProfileList paints the
    // matching "Profile0" to "Profile4" nodes.
    for (int i = 0; i < 5; ++i) {
        char name[24];
        std::snprintf(name, sizeof(name), "profile%d", i);
        Bind(name, SelectGroup, [this, i] { SelectProfile(i); }, false);
    }
    Bind("createProfileOk", CreateGroup, [this] { OnCreateProfileOk(); }, false);
    Bind("createProfileCancel", CreateGroup, [this] { CloseCreateWindow(); }, false);
    Bind("dialogYes", DialogGroup, [this] { ConfirmDeleteProfile(); }, false);
    Bind("dialogNo", DialogGroup, [this] { CloseDialog(); }, false);
    Bind("soundButton", MenuGroup, [this] { OpenSoundWindow(); }, false);
    Bind("soundOptionsOk", SoundGroup, [this] { CloseSoundWindow(); }, false);
    Bind("soundOptionsCancel", SoundGroup, [this] { CancelSoundWindow(); }, false);
    BindSlider("soundSlider", [this](float v) { SetSoundVolume(v); });
    BindSlider("musicSlider", [this](float v) { SetMusicVolume(v); });

    // Each slider runs along x from its head's start position to its End marker; a missing marker
    // leaves that end unchanged.
    soundHead = FindNode("SoundHead");
    musicHead = FindNode("MusicHead");
    if (soundHead)
        soundHeadStart = soundHead->get_position();
    if (musicHead)
        musicHeadStart = musicHead->get_position();
    if (Node* end = FindNode("SoundHeadEnd"))
        soundHeadEnd = end->get_position();
    if (Node* end = FindNode("MusicHeadEnd"))
        musicHeadEnd = end->get_position();
    nameInput = dynamic_cast<vadu::lib3d::node::Text*>(FindNode("NameInput"));

    ProfileManager* profiles = ProfileManager::Instance();
    PlayerProfile* player = Current();
    // A profile counts only when at least one exists and a current one is set.
    const bool hasProfile = profiles->GetProfileCount() > 0 && player;
    if (hasProfile) {
        SetMusicVolume(player->musicVolume);
        SetSoundVolume(player->soundVolume);
    }
    UpdateWelcome();
    Bind("closeButton", MenuGroup, [this] { OnClose(); }, false);
    // EnableGroup switches only controls registered so far.
    EnableGroup(MenuGroup);
    gameplay::CheatCodes::Instance();
    if (hasProfile) {
        // Raises the Standard total to at least the sum of Standard best scores and never lowers
        // it. The sum is kept in 64 bits and clamped: bests of 2,000,000,000 and 500,000,000 store
        // 2,147,483,647.
        int64_t sum = 0;
        for (const LevelProfile& level : player->levels.levels) {
            if (level.mode == gameplay::Standard)
                sum += level.bestScore;
        }
        if (player->totalScoreStandard < sum)
            player->totalScoreStandard = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
    }
    Bind("MPCButton", MenuGroup, [this] { OnWebsite(); }, false);

    // The fullscreen sprite is only looked up when a profile exists; ToggleFullscreen skips its
    // frame when it is null.
    if (Node* node = FindNode("FullscreenButton"); node && hasProfile) {
        fullscreenSprite = dynamic_cast<Sprite*>(node);
        if (fullscreenSprite)
            fullscreenSprite->set_frame(player->fullscreen ? "button_fullscreen_on" : "button_fullscreen_off");
    }
    if (Node* close = FindNode("CloseButton")) {
        GameSizes* sizes = GameSizes::Instance();
        // When the screen fits the window, the close button moves right by screenWidth −
        // fieldWidth − fieldOffsetX: with 1280, 1024 and 128 it moves 128.
        if (sizes->screenWidth <= GetGameWindowSize().x) {
            Vector3 at = close->get_position();
            const float moved = at.x + sizes->screenWidth - sizes->fieldWidth - sizes->GetFieldOffsetX();
            if (moved != at.x) {
                at.x = moved;
                close->set_position(at);
            }
        }
    }
    // Each rollout gets its content position plus its offset node's position, and the content
    // position itself.
    otherRollout = MakeRollout("otherRolloutButton", "OtherRolloutContent", "OtherRolloutOffset");
    optionsRollout = MakeRollout("optionsRolloutButton", "OptionsRolloutContent", "OptionsRolloutOffset");

    Node* eye = FindNode("EYE");
    if (auto* eyeSprite = dynamic_cast<Sprite*>(eye))
        set_named_texture(*eyeSprite, "data/mainmenu/logo_eye.atlas");
    // The custom logo pair is used only if both files exist; UpdatePointer's hover swap needs the
    // mpcButton set here.
    if (file_exists("fsdata/logo_a.png") && file_exists("fsdata/logo_na.png")) {
        if (auto* s = dynamic_cast<Sprite*>(FindNode("MPCButtonS")))
            s->set_texture("fsdata/logo_na", false);
        if (auto* h = dynamic_cast<Sprite*>(FindNode("MPCButtonH")))
            h->set_texture("fsdata/logo_a", false);
        mpcButton = dynamic_cast<Sprite*>(FindNode("MPCButton"));
        if (mpcButton)
            mpcButton->set_texture("fsdata/logo_na", false);
    }
    if (eye) {
        auto* action = new AnimationAction(eye, "/mainmenu/logo_eye.anim");
        // The eye animation loops, under the name "EYE Animation".
        action->SetLoop(true);
        ActionManager::Global().RunAction(eye, action, "EYE Animation");
    }
    // Applies the profile's sound, zen, fullscreen and cursor settings now that every node is
    // found.
    OnActivate();

    // With no profile the select window and then the create window open, so CreateGroup ends up
    // active. The name is prefilled with "Player", and UpdateNameState hides Cancel because no
    // profile exists.
    if (!hasProfile) {
        OpenSelectWindow();
        OpenCreateWindow();
        nameBuffer = u"Player";
        ShowName();
        UpdateNameState();
    } else if (FirstInit()) {
        SetLevelMapStartPage();
        FirstInit() = false;
    }
}

std::unique_ptr<RolloutControl> MainMenuScreen::MakeRollout(const char* button, const char* content,
                                                            const char* offset)
{
    // A missing node counts as the origin: content at (100,50,0) and offset (0,-200,0) give
    // (100,-150,0) and (100,50,0).
    Node* contentNode = FindNode(content);
    Node* offsetNode = FindNode(offset);
    const Vector3 p = contentNode ? contentNode->get_position() : Vector3{};
    const Vector3 o = offsetNode ? offsetNode->get_position() : Vector3{};
    return std::make_unique<RolloutControl>(GetSite(), button, content, Vector3{p.x + o.x, p.y + o.y, p.z + o.z}, p);
}

void MainMenuScreen::OnActivate()
{
    MenuScreen::OnActivate();
    ProfileManager* profiles = ProfileManager::Instance();
    PlayerProfile* player = Current();
    // Without a current profile the sound manager keeps its values and nothing is synced.
    if (!profiles || profiles->GetProfileCount() == 0 || !player)
        return;
    SoundManager* sound = SoundManager::Instance();
    sound->soundOn = player->soundOn;
    sound->musicOn = player->musicOn;
    // Music plays at zero volume while it is off or while pauseCount is above zero.
    sound->set_volume(sound->musicOn && sound->pauseCount == 0 ? sound->musicVolume : 0.0);
    SetMusicVolume(player->musicVolume);
    SetSoundVolume(player->soundVolume);
    const bool zen = player->IsZenUnlocked();
    if (auto* zenButton = dynamic_cast<Sprite*>(FindNode("ZenButton")))
        zenButton->set_frame(zen ? "button_zen" : "button_zen_off");
    Show("UnlockMessage", !zen, true);
    // Compares the host's real state with the profile; ToggleFullscreen then reads the state back
    // and writes it to the sprite and the profile.
    if (host->IsFullscreen() != (player->fullscreen != 0))
        ToggleFullscreen();
    // ToggleCursorType flips between 0 and 1 and writes the new type into the profile.
    if (host->GetCursorType() != player->cursorType)
        ToggleCursorType();
}

void MainMenuScreen::OnUpdate(double dt)
{
    // Rollouts advance before the global actions in each frame.
    if (otherRollout)
        otherRollout->Update(static_cast<float>(dt));
    if (optionsRollout)
        optionsRollout->Update(static_cast<float>(dt));
    ActionManager::Global().Update(static_cast<float>(dt));
}

bool MainMenuScreen::OnSlidingPanel(game::controls::Control& control) const
{
    // Walks up from the control's node; a hit on a panel that is sliding means the click landed on
    // moving content.
    const Node* node = control.GetImpl() ? control.GetImpl()->GetNode() : nullptr;
    for (const RolloutControl* rollout : {otherRollout.get(), optionsRollout.get()}) {
        if (!rollout || !rollout->IsSliding() || !rollout->GetPanel())
            continue;
        for (const Node* above = node; above; above = above->get_parent()) {
            if (above == rollout->GetPanel())
                return true;
        }
    }
    return false;
}

void MainMenuScreen::EnableGroup(int group)
{
    // Only controls registered in buttonGroups are touched: those of the given group are enabled
    // and all others disabled.
    for (auto& [control, owner] : buttonGroups)
        control->SetEnabled(owner == group);
    activeGroup = group;
    // A window came or went under the pointer.
    DropRestOfRow();
}

void MainMenuScreen::Show(const vadu::Atom& name, bool visible, bool topOnly)
{
    // topOnly searches with FindTopNode; visibility is set only when it actually changes.
    Node* node = topOnly ? FindTopNode(name) : FindNode(name);
    if (node && node->is_visible() != visible)
        node->set_visible(visible);
}

void MainMenuScreen::OnPlay()
{
    // Sets the global GameMode before the switch to "Game".
    GameMode = gameplay::Standard;
    ChangeScreen("Game");
}

void MainMenuScreen::OnZen()
{
    PlayerProfile* player = Current();
    // Zen clicks do nothing until it is unlocked; OnActivate shows the off frame and the unlock
    // message meanwhile.
    if (!player || !player->IsZenUnlocked())
        return;
    GameMode = gameplay::Zen;
    ChangeScreen("Game");
}

void MainMenuScreen::ToggleFullscreen()
{
    host->ToggleFullscreen();
    // Reads the state back from the host instead of assuming it flipped, so the sprite and the
    // profile follow what really happened.
    const bool on = host->IsFullscreen();
    if (fullscreenSprite)
        fullscreenSprite->set_frame(on ? "button_fullscreen_on" : "button_fullscreen_off");
    if (PlayerProfile* player = Current())
        player->fullscreen = on ? 1 : 0;
}

void MainMenuScreen::ToggleCursorType()
{
    // Any non-zero type becomes 0, and 0 becomes 1.
    const uint8_t type = host->GetCursorType() ? 0 : 1;
    host->SetCursorType(type);
    if (PlayerProfile* player = Current())
        player->cursorType = type;
}

void MainMenuScreen::OnClose()
{
    // Quits only if the host's question is confirmed.
    if (host->AskQuit())
        host->Quit();
}

void MainMenuScreen::OnWebsite()
{
    host->OpenWebsite();
}

void MainMenuScreen::OpenSoundWindow()
{
    Show("SoundWindow", true);
    EnableGroup(SoundGroup);
    if (PlayerProfile* player = Current()) {
        // Saved so Cancel can restore them; Ok keeps the live values because slider moves apply at
        // once.
        savedSoundVolume = player->soundVolume;
        savedMusicVolume = player->musicVolume;
    }
}

void MainMenuScreen::CloseSoundWindow()
{
    Show("SoundWindow", false);
    EnableGroup(MenuGroup);
}

void MainMenuScreen::CancelSoundWindow()
{
    // Closes first, then restores, which also animates the heads back.
    CloseSoundWindow();
    SetMusicVolume(savedMusicVolume);
    SetSoundVolume(savedSoundVolume);
}

void MainMenuScreen::SetMusicVolume(float volume)
{
    if (musicHead) {
        // Puts the head linearly between the markers: start.x 100, end.x 300 and volume 0.25 give
        // x 150.
        const Vector3 target{musicHeadStart.x + (musicHeadEnd.x - musicHeadStart.x) * volume, musicHeadStart.y,
                             musicHeadStart.z};
        // Moves the head from its current position over 0.1 under "SliderHeadMove"; the sound
        // slider uses the same name.
        ActionManager::Global().RunAction(musicHead, new MoveAction(musicHead, 0.1f, musicHead->get_position(), target),
                                          "SliderHeadMove");
    }
    SoundManager* sound = SoundManager::Instance();
    sound->musicVolume = volume;
    sound->set_volume(volume);
    if (PlayerProfile* player = Current())
        player->musicVolume = volume;
}

void MainMenuScreen::SetSoundVolume(float volume)
{
    if (soundHead) {
        const Vector3 target{soundHeadStart.x + (soundHeadEnd.x - soundHeadStart.x) * volume, soundHeadStart.y,
                             soundHeadStart.z};
        ActionManager::Global().RunAction(soundHead, new MoveAction(soundHead, 0.1f, soundHead->get_position(), target),
                                          "SliderHeadMove");
    }
    // Unlike music, the sound volume is only stored on the manager and the profile.
    SoundManager::Instance()->soundVolume = volume;
    if (PlayerProfile* player = Current())
        player->soundVolume = volume;
}

void MainMenuScreen::OnSliderScale(game::controls::Control* slider, float scale)
{
    PlayClick();
    // The slider's node is found by its node name; without one no scale runs, but the click still
    // plays.
    Node* node = slider ? FindNode(vadu::Atom(slider->GetNodeName())) : nullptr;
    if (!node)
        return;
    ActionManager::Global().RunAction(node, new ScaleAction(node, 0.1f, node->get_scale(), {scale, scale, 1.0f}),
                                      "SliderHeadScale");
}

const char* MainMenuScreen::SlotPicture(int slot, int current)
{
    // The current slot gets one picture and every other slot the other.
    return slot == current ? "data/profilemenu/button_profile_unselect" : "data/profilemenu/button_profile_select";
}

void MainMenuScreen::SetLevelMapStartPage()
{
    PlayerProfile* player = ProfileManager::Instance()->current;
    // The Standard map opens on the page from level_map::StartPage, while the Zen map always
    // resets to its first page.
    LevelMapPageStandard = player ? level_map::StartPage(player->levels.levels) : 0;
    LevelMapPageZen = 0;
}

void MainMenuScreen::OpenSelectWindow()
{
    PlayClick();
    Show("SelectWindow", true);
    EnableGroup(SelectGroup);
    UpdateProfileList();
}

void MainMenuScreen::CloseSelectWindow()
{
    Show("SelectWindow", false);
    EnableGroup(MenuGroup);
    OnActivate();
}

void MainMenuScreen::SelectProfile(int index)
{
    PlayClick();
    ProfileManager* profiles = ProfileManager::Instance();
    // An index past the profile count is ignored, though the list is still redrawn.
    if (profiles->GetProfileCount() > index)
        profiles->SetCurrent(index);
    UpdateProfileList();
}

void MainMenuScreen::OpenCreateWindow()
{
    PlayClick();
    Show("CreateWindow", true);
    EnableGroup(CreateGroup);
}

void MainMenuScreen::CloseCreateWindow()
{
    // Clears the typed name and hides Ok and the warning so the next create starts empty.
    nameBuffer.clear();
    ShowName();
    Show("CreateWindow", false);
    Show("CreateProfileOk", false);
    Show("NameWarning", false);
    EnableGroup(SelectGroup);
}

void MainMenuScreen::OnCreateProfileOk()
{
    // The Ok button is visible only for a valid name that no profile has yet (see
    // UpdateNameState), and Enter checks that visibility too.
    ProfileManager::Instance()->CreateProfile(profile_names::ToNarrow(nameBuffer, profile_names::IsRussianLocale()));
    CloseCreateWindow();
    UpdateProfileList();
}

void MainMenuScreen::AskDeleteProfile()
{
    ProfileManager* profiles = ProfileManager::Instance();
    // The last remaining profile can't be deleted; no dialog opens.
    if (profiles->GetProfileCount() <= 1)
        return;
    Show("YesNoDialog", true);
    std::u16string text = phrase(GetSite(), "delete_player");
    if (PlayerProfile* player = Current())
        fill_phrase(text, profile_names::ToWide(player->name, profile_names::IsRussianLocale()));
    if (Node* dialog = FindNode("YesNoDialog"))
        set_text(dialog->find_child("Text", true), text);
    EnableGroup(DialogGroup);
    GuardQuestion();
}

void MainMenuScreen::ConfirmDeleteProfile()
{
    ProfileManager* profiles = ProfileManager::Instance();
    // Always deletes the current profile, the one the dialog named.
    profiles->DeleteProfile(profiles->GetCurrentIndex());
    UpdateProfileList();
    CloseDialog();
}

void MainMenuScreen::CloseDialog()
{
    Show("YesNoDialog", false);
    EnableGroup(SelectGroup);
}

void MainMenuScreen::UpdateWelcome()
{
    ProfileManager* profiles = ProfileManager::Instance();
    PlayerProfile* player = Current();
    if (profiles->GetProfileCount() == 0 || !player)
        return;
    std::u16string text = phrase(GetSite(), "welcome");
    if (fill_phrase(text, profile_names::ToWide(player->name, profile_names::IsRussianLocale())))
        set_text(FindNode("Welcome"), text);
}

void MainMenuScreen::UpdateProfileList()
{
    UpdateWelcome();
    ProfileManager* profiles = ProfileManager::Instance();
    const int current = profiles->GetCurrentIndex();
    const int count = profiles->GetProfileCount();
    // Create shows only below MaxProfiles, and Delete only when more than one profile exists.
    Show("CreateProfile", count < ProfileManager::MaxProfiles);
    Show("DeleteProfile", count > 1);
    const bool russian = profile_names::IsRussianLocale();
    for (int i = 0; i < 5; ++i) {
        char name[24];
        std::snprintf(name, sizeof(name), "Profile%d", i);
        Node* slot = FindNode(name);
        if (!slot)
            continue;
        // Slots beyond the profile count still get a picture but an empty name.
        slot->change_attribute("Src", vadu::filesystem::String(SlotPicture(i, current), true));
        const std::u16string shown = i < count ? profile_names::ToWide(profiles->GetProfile(i)->name, russian) : u"";
        set_text(slot->find_child("Name", true), shown);
    }
}

void MainMenuScreen::ShowName()
{
    if (nameInput)
        nameInput->set_text(to_wstring(nameBuffer), false);
}

void MainMenuScreen::UpdateNameState()
{
    ProfileManager* profiles = ProfileManager::Instance();
    const bool russian = profile_names::IsRussianLocale();
    const bool taken = profiles->HasName(profile_names::ToNarrow(nameBuffer, russian));
    Show("CreateProfileOk", profile_names::IsValidName(nameBuffer, russian) && !taken);
    Show("CreateProfileCancel", profiles->GetProfileCount() > 0);
    Show("NameWarning", taken);
}

void MainMenuScreen::OnKey(vadu::input::Event& event)
{
    // Typing is handled only while the create window's group is active; mouse events always
    // refresh the logo hover.
    if (activeGroup == CreateGroup && event.device == "Keyboard") {
        if (event.control == "BackSpace") {
            // BackSpace acts only on press and removes one UTF-16 unit.
            if (event.kind == vadu::input::Event::pressed && !nameBuffer.empty()) {
                nameBuffer.pop_back();
                ShowName();
            }
        } else if (event.control == "Enter") {
            // Enter acts only while Ok is visible, that is, while the name is valid and not taken.
            Node* ok = FindNode("CreateProfileOk");
            if (ok && ok->is_visible())
                OnCreateProfileOk();
        } else if (nameBuffer.size() < PlayerProfile::MaxNameBytes && event.kind == vadu::input::Event::character) {
            const std::u16string typed(event.text.data(), event.text.size());
            if (profile_names::IsValidName(typed, profile_names::IsRussianLocale())) {
                nameBuffer += typed;
                if (nameBuffer.size() > PlayerProfile::MaxNameBytes)
                    nameBuffer.resize(PlayerProfile::MaxNameBytes);
                ShowName();
            }
        }
        // Runs after every keyboard event in the create window, so Ok, Cancel and the warning
        // track the buffer.
        UpdateNameState();
    }
    if (event.device == "Mouse")
        UpdatePointer();
}

void MainMenuScreen::UpdatePointer()
{
    if (!mpcButton)
        return;
    const vadu::math::Vector2<float> window = GetGameWindowSize();
    GameSizes* sizes = GameSizes::Instance();
    // The shift is subtracted only when the screen fits the window, the same case in which Init
    // moves the close button.
    const float shift = sizes->screenWidth <= window.x ? sizes->GetFieldOffsetX() : 0.0f;
    const vadu::math::Vector2<float> axes = host->GetPointerAxes();
    // Axis −1..1 maps to 0..window width, and y is flipped so that +1 is the top: axes (0,0) in
    // 1280×720 give (640,360) before the shift.
    const float x = (axes.x + 1.0f) * window.x * 0.5f - shift;
    const float y = (1.0f - axes.y) * window.y * 0.5f;
    const auto rect = mpcButton->get_global_rect();
    const float half_w = rect[2] * 0.5f;
    const float half_h = rect[3] * 0.5f;
    // rect is x, y, width and height; the test compares distance from the centre with the half
    // sizes, so points on the edge count as outside.
    const bool inside = std::fabs(x - (rect[0] + half_w)) < half_w && std::fabs(y - (rect[1] + half_h)) < half_h;
    // The texture changes only on entering or leaving; mpcHover holds the last state.
    if (inside && !mpcHover) {
        mpcButton->set_texture("fsdata/logo_a", false);
        mpcHover = 1;
    } else if (!inside && mpcHover) {
        mpcButton->set_texture("fsdata/logo_na", false);
        mpcHover = 0;
    }
}
