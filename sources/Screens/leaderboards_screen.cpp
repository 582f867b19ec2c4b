/*
 * Keeps one score table per mode, read from an XML file into a lazily built singleton, and shows
 * both on the leaderboards screen merged with each local profile's summed best scores. Insert
 * keeps a table sorted by falling score, while InsertAboveLower admits a profile total only where
 * it beats a stored row. The screen duplicates the "Score" template into kRows numbered rows per
 * mode, then deletes the template.
 */
#include "sources/Screens/leaderboards_screen.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "sources/gameplay/format_thousands.h"
#include "sources/gameplay/node_helpers.h"
#include "sources/Screens/main_menu_screen.h"
#include "sources/profile_manager.h"
#include "sources/shell_files.h"
#include "vadu/exception.h"
#include "vadu/lib3d/node/node.h"
#include "vadu/log.h"
#include "vadu/xml_document.h"

namespace {

// A function-local static, so the table is built on first use and ResetInstance can drop it.
std::unique_ptr<Leaderboards>& instance_slot()
{
    static std::unique_ptr<Leaderboards> instance;
    return instance;
}

void read_records(std::vector<LeaderboardEntry>& entries, const vadu::xml::parser::Node& section)
{
    for (const vadu::xml::parser::Node& record : section.get_children("Record")) {
        LeaderboardEntry entry;
        entry.name = record.get_attribute("Name");
        // strtol gives 0 for a missing or non-numeric score, so such a record still takes a place,
        // at or near the bottom.
        entry.score = static_cast<int32_t>(std::strtol(record.get_attribute("Score").c_str(), nullptr, 10));
        Leaderboards::Insert(entries, std::move(entry));
    }
}

} // namespace

Leaderboards::Leaderboards(const vadu::filesystem::String& path)
{
    std::vector<uint8_t> bytes;
    // A thrown read error is logged, not rethrown, and a missing file gives an empty vector.
    // Either way the document is then parsed from zero bytes.
    try {
        bytes = ReadWholeFile(path).value_or(std::vector<uint8_t>{});
    } catch (const vadu::Gluck& error) {
        vadu::logs::note("Leaderboards: ", error.get_description(), "\n");
    }
    vadu::xml::parser::Document document(bytes.data(), bytes.size());
    const vadu::xml::parser::Node root = document.get_root();
    // Section order is the index into modes: 0 is StandardMode and 1 is ZenMode, matched in Init
    // against each level's mode.
    const char* sections[] = {"StandardMode", "ZenMode"};
    for (int mode = 0; mode < 2; ++mode) {
        const vadu::xml::parser::Node section = root.find_child(sections[mode]);
        if (section.is_null()) {
            vadu::logs::note("Leaderboards: no ", sections[mode], " in ", path.get_text(), "\n");
            continue;
        }
        read_records(modes[mode], section);
        if (modes[mode].size() < static_cast<size_t>(kRows))
            vadu::logs::note("Leaderboards: ", sections[mode], " has fewer than six records\n");
    }
}

Leaderboards& Leaderboards::Instance()
{
    // After ResetInstance, the next call builds a new table.
    if (!instance_slot())
        instance_slot() = std::make_unique<Leaderboards>();
    return *instance_slot();
}

void Leaderboards::ResetInstance()
{
    instance_slot().reset();
}

// Inserts before the first strictly lower score, so equal scores keep file order. Into [900, 500,
// 500], a 500 goes to the end and a 600 goes between 900 and the first 500.
void Leaderboards::Insert(std::vector<LeaderboardEntry>& entries, LeaderboardEntry entry)
{
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->score < entry.score) {
            entries.insert(it, std::move(entry));
            return;
        }
    }
    entries.push_back(std::move(entry));
}

// An entry that beats no row is not added, and the vector may grow past kRows. Worked: into [900,
// 500], a 400 is left out and a 700 lands second.
void Leaderboards::InsertAboveLower(std::vector<LeaderboardEntry>& entries, LeaderboardEntry entry)
{
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->score < entry.score) {
            entries.insert(it, std::move(entry));
            return;
        }
    }
}

LeaderboardsScreen::LeaderboardsScreen() : MenuScreen("data/decorations/store.xml") {}

void LeaderboardsScreen::Init()
{
    BindButton("ButtonBack", [this] { BackToMenu(); });
    Leaderboards& boards = Leaderboards::Instance();
    vadu::lib3d::node::Node* row = FindTopNode("Score");
    vadu::lib3d::node::Node* step = FindTopNode("ScoreOffset");
    if (!row || !step)
        throw vadu::Gluck("LeaderboardsScreen::Init", vadu::String("Unable to find key Score"));
    const vadu::math::Vector3 offset = step->get_position();
    const vadu::math::Vector3 origin = row->get_position();

    ProfileManager* profiles = ProfileManager::Instance();
    // The loop below makes each profile current in turn; the profile current on entry is saved
    // here and restored at the end.
    PlayerProfile* before = profiles ? profiles->current : nullptr;
    for (int mode = 0; mode < 2; ++mode) {
        const std::vector<LeaderboardEntry>& all = boards.modes[mode];
        // Only the stored top kRows take part, so profile totals compete with those rows alone.
        std::vector<LeaderboardEntry> list(all.begin(), all.begin() + std::min<size_t>(all.size(), Leaderboards::kRows));
        for (int i = 0; profiles && i < profiles->GetProfileCount(); ++i) {
            PlayerProfile* player = profiles->GetProfile(i);
            if (!player)
                continue;
            profiles->current = player;
            // Summed in 64 bits over every level of this mode, then cast to int32_t for the table.
            int64_t total = 0;
            for (const LevelProfile& level : player->levels.levels) {
                if (level.mode == mode)
                    total += level.bestScore;
            }
            // The table holds UTF-8 (as the file does); profiles keep code-page bytes.
            Leaderboards::InsertAboveLower(
                list, {profile_names::ToUtf8(player->name),
                       static_cast<int32_t>(total)});
        }
        for (int k = 0; k < Leaderboards::kRows; ++k) {
            vadu::lib3d::node::Node* copy = row->duplicate();
            // One column per mode, with rows going down: mode 1, row 2 sits at origin.x + offset.x
            // and origin.y - 2 * offset.y.
            copy->set_position({origin.x + static_cast<float>(mode) * offset.x,
                                origin.y - static_cast<float>(k) * offset.y, origin.z});
            char number[16];
            // Row k is numbered k + 1, so the first row reads "1. ".
            std::snprintf(number, sizeof(number), "%d. ", k + 1);
            // A short table shows its numbers with nothing after them.
            const bool filled = static_cast<size_t>(k) < list.size();
            gameplay::SetChildText(copy, "Name", vadu::String(number) + (filled ? list[k].name : vadu::String()));
            gameplay::SetChildText(copy, "Value", filled ? gameplay::FormatThousands(list[k].score) : vadu::String());
        }
    }
    // The template leaves the scene; being ours now, it goes.
    if (row->get_parent()) {
        row->detach(false);
        delete row;
    }
    if (profiles)
        profiles->current = before;
}
