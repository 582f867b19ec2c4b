/*
 * Builds one shared Balance from data/balance.xml on first use and lets tests drop it. The
 * constructor starts from the header's defaults and overwrites them only when the file opens and
 * parses. Otherwise it logs the reason and keeps every default.
 */
#include "sources/gameplay/balance.h"

#include <memory>

#include "vadu/exception.h"
#include "vadu/filesystem.h"
#include "vadu/log.h"
#include "vadu/property_list.h"
#include "vadu/xml_reader.h"

namespace gameplay {

namespace {

// A function-local static that ResetForTests() can empty.
std::unique_ptr<Balance>& instance_slot()
{
    static std::unique_ptr<Balance> instance;
    return instance;
}

} // namespace

const Balance& Balance::Instance()
{
    auto& slot = instance_slot();
    // Only the first call after start, or after ResetForTests(), reads the file; later calls
    // return the same object.
    if (!slot)
        slot = std::make_unique<Balance>(vadu::filesystem::String("data/balance.xml", true));
    return *slot;
}

void Balance::ResetForTests()
{
    instance_slot().reset();
}

Balance::Balance(const vadu::filesystem::String& path)
{
    vadu::xml::PropertyList list;
    // Tuning is optional: without a usable file the game plays with the defaults, and says so.
    vadu::String problem;
    try {
        std::unique_ptr<vadu::Stream> stream = vadu::filesystem::open(path);
        if (!stream) {
            problem = "is not there";
        } else {
            vadu::xml::StreamResource resource(stream.get(), path);
            vadu::xml::Root root(list, "Balance");
            if (!resource.load(root))
                problem = resource.get_problem().empty() ? vadu::String("does not parse")
                                                         : "does not parse (" + resource.get_problem() + ")";
        }
    } catch (const vadu::Gluck& error) {
        problem = "does not parse (" + error.get_description() + ")";
    }
    // All three failures (no stream, a load that returns false, a thrown Gluck) stop here before
    // any key is read, so a partly parsed file changes nothing.
    if (!problem.empty()) {
        // Without a log: the defaults still hold.
        vadu::logs::note("Balance: \"", path.get_text(), "\" ", problem,
                         "; the default mana costs, score thresholds and Zen price are used\n");
        return;
    }
    // Each key falls back to the member's current value, so a parsed file that omits a key keeps
    // that one default.
    ManaPerMonsterTap = list.get_int(vadu::Atom("ManaPerMonsterTap"), ManaPerMonsterTap);
    ManaPerMonsterTapInRedZone = list.get_int(vadu::Atom("ManaPerMonsterTapInRedZone"), ManaPerMonsterTapInRedZone);
    ManaPerFishTap = list.get_int(vadu::Atom("ManaPerFishTap"), ManaPerFishTap);
    MoneybagsScore = list.get_int(vadu::Atom("MoneybagsScore"), MoneybagsScore);
    EpicfailScore = list.get_int(vadu::Atom("EpicfailScore"), EpicfailScore);
    ZenPrice = list.get_int(vadu::Atom("ZenPrice"), ZenPrice);
}

} // namespace gameplay
