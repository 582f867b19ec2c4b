#include "sources/user_folder.h"

#include <string>

#include "platform/atomic_file.h"
#include "vadu/log.h"

namespace Settings {

vadu::filesystem::String GetUserDataFolder()
{
    return vadu::filesystem::String(vadu::String("%local_appdata%/") + "/Kembra Entertainment/Quillo Tovra", false);
}

vadu::filesystem::String GetFilePath()
{
    return GetUserDataFolder() + "/settings.dat";
}

bool CreateUserDataFolder()
{
    // An existing folder is found whatever its case; a missing one is made, piece by
    // piece, with the spelling given, each piece durably.
    std::string error;
    const vadu::filesystem::String folder = GetUserDataFolder();
    if (platform::create_folders_durably(std::string(folder.c_str(), folder.size()), &error))
        return true;
    vadu::logs::write(vadu::logs::WithoutLog::standard_error, "Per-user folder not made: ", error.c_str(), "\n");
    return false;
}

} // namespace Settings

vadu::filesystem::String GetProfileFilePath(int index)
{
    return Settings::GetUserDataFolder() + vadu::format("/profile%d.dat", index);
}
