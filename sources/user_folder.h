#pragma once

// The per-user folder and the paths of the files the game keeps there: the settings file
// that names the current player, and one profile file per player.

#include "vadu/path.h"

namespace Settings {
// "%local_appdata%/" + "/Kembra Entertainment/Quillo Tovra", spelled as written.
vadu::filesystem::String GetUserDataFolder();
// Folder + "/settings.dat".
vadu::filesystem::String GetFilePath();
// Makes the per-user folder with this spelling unless it exists (in any case). Call it
// before anything else writes there: the engine's lower-cased paths then find it.
bool CreateUserDataFolder();
} // namespace Settings

// Folder + "/profile" + index + ".dat".
vadu::filesystem::String GetProfileFilePath(int index);
