/*
 * A lazily built singleton plays the game's sound effects and drives its music through the
 * engine's MusicFader base. Each effect id maps to a path, and each path gets one channel, made on
 * its first play and kept; the entry stays empty when making it failed. Music is audible at the
 * player's volume only while music is on and no pause is open. Pauses nest by count, and every
 * change reapplies the volume. PlayStepSounds turns one step's events into effects.
 */
#include "sources/sound_manager.h"

#include "vadu/exception.h"
#include "vadu/log.h"

namespace {

SoundManager* instance = nullptr;

} // namespace

SoundManager* SoundManager::Instance()
{
    if (!instance)
        instance = new SoundManager();
    return instance;
}

void SoundManager::Destroy()
{
    // Clearing the pointer lets a later Instance build a fresh manager, which registers the sounds
    // again.
    delete instance;
    instance = nullptr;
}

SoundManager::SoundManager() : vadu::noise::MusicFader(FadeSeconds)
{
    RegisterSounds();
}

SoundManager::~SoundManager() = default;

void SoundManager::RegisterSounds()
{
    sounds[SoundId::ButtonClick] = "data/sounds/button_click";
    sounds[SoundId::AchievementUnlock] = "data/sounds/achievement_unlock";
    sounds[SoundId::BubblePop] = "data/sounds/bubble_pop";
    sounds[SoundId::GroupRemoved] = "data/sounds/group_removed";
    sounds[SoundId::IceMeltdown] = "data/sounds/ice_meltdown";
    sounds[SoundId::LevelComplete] = "data/sounds/level_complete";
    sounds[SoundId::LevelLost] = "data/sounds/level_lost";
    sounds[SoundId::LightningStrike] = "data/sounds/lightning_strike";
    sounds[SoundId::MonsterCollected] = "data/sounds/monster_collected";
    sounds[SoundId::MonsterEvolved] = "data/sounds/monster_evolved";
    sounds[SoundId::MonsterDied] = "data/sounds/monster_died";
    sounds[SoundId::PowerUp] = "data/sounds/power_up";
    sounds[SoundId::RemoveFailed] = "data/sounds/remove_failed";
}

void SoundManager::Play(SoundId id)
{
    if (!soundOn)
        return;
    const auto sound = sounds.find(id);
    // An id outside the table has no file: asking the hardware for "" would only fail.
    if (sound == sounds.end())
        return;
    const vadu::String& path = sound->second;
    auto channel = channels.find(path);
    if (channel == channels.end()) {
        std::unique_ptr<vadu::noise::Channel> made;
        try {
            made.reset(vadu::noise::Manager::create_immortal_static_channel(vadu::noise::atoms::Type2D,
                                                                            vadu::filesystem::String(path, true)));
        } catch (const vadu::Gluck& gluck) {
            // A missing or broken effect is not worth ending the game for: it stays
            // silent, and the empty entry keeps this line from repeating.
            vadu::logs::write(vadu::logs::WithoutLog::standard_error, "Sound \"", path, "\" cannot be played: ",
                              gluck.get_description(), "\n");
        }
        channel = channels.emplace(path, std::move(made)).first;
    }
    if (!channel->second)
        return;
    // The channel is kept and reused for its path, so every play resets looping and applies the
    // current effect volume.
    channel->second->change_attribute(vadu::noise::atoms::Loop, 0.0);
    channel->second->change_attribute(vadu::noise::atoms::Volume, static_cast<double>(soundVolume));
    channel->second->play(nullptr);
}

double SoundManager::AudibleMusicVolume() const
{
    // With music on, volume 0.8 and one pause open this gives 0.0; the stored volume is untouched,
    // so the last Resume brings back 0.8.
    return musicOn && pauseCount == 0 ? static_cast<double>(musicVolume) : 0.0;
}

void SoundManager::PlayMusic(const vadu::String& path)
{
    set_track(vadu::filesystem::String(path, true));
    // A track asked for while paused (a level starting behind the quit question, say)
    // must stay silent until the pause ends.
    set_volume(AudibleMusicVolume());
}

void SoundManager::SetMusicEnabled(bool on)
{
    musicOn = on ? 1 : 0;
    set_volume(AudibleMusicVolume());
}

void SoundManager::Pause()
{
    ++pauseCount;
    // Reapplies the unchanged on/off setting only so that the volume follows the new pause count.
    SetMusicEnabled(musicOn != 0);
}

void SoundManager::Resume()
{
    // A Resume without a matching Pause leaves the count at zero instead of making it negative.
    if (pauseCount > 0)
        --pauseCount;
    SetMusicEnabled(musicOn != 0);
}

void SoundManager::PlayStepSounds(const StepEvents& step)
{
    if (step.collected != 0)
        Play(SoundId::MonsterCollected);
    if (step.evolved != 0)
        Play(SoundId::MonsterEvolved);
    if (step.powerUps != 0)
        Play(SoundId::PowerUp);
    bool bubble = false;
    bool ice = false;
    // Any group with a bubble or ice sets the matching flag; the scan stops once both are seen.
    for (const StepGroup& group : step.groups) {
        bubble = bubble || group.bubble;
        ice = ice || group.ice;
        if (bubble && ice)
            break;
    }
    if (bubble) {
        Play(SoundId::BubblePop);
        if (ice)
            Play(SoundId::IceMeltdown);
    } else if (ice) {
        Play(SoundId::IceMeltdown);
    } else {
        // GroupRemoved plays only when no group had a bubble or ice, which includes a step with no
        // groups at all.
        Play(SoundId::GroupRemoved);
    }
}

void PlaySound(SoundId id)
{
    SoundManager::Instance()->Play(id);
}
