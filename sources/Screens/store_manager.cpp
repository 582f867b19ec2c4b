/*
 * Reads the purchase catalogue, one record per "Purchase" element kept in file order, into a
 * lazily created process-wide StoreManager. ResetInstance drops that instance so the next
 * Instance() builds a fresh one. Points are parsed into a saturating 32-bit value, and
 * SaturatingAdd lets profiles add them without wrapping.
 */
#include "sources/Screens/store_manager.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "sources/shell_files.h"
#include "vadu/exception.h"
#include "vadu/log.h"
#include "vadu/xml_document.h"

namespace {

std::unique_ptr<StoreManager>& instance_slot()
{
    static std::unique_ptr<StoreManager> instance;
    return instance;
}

// Leading blanks, an optional sign and the digits that follow; anything else ends the
// number, and no digits at all give 0.
int32_t to_int(const vadu::String& text)
{
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    int64_t value = 0;
    // Once the value passes the int32 maximum it is pinned at maximum+1. "-2147483648" therefore
    // negates to the exact minimum, while "99999999999" clamps to the maximum. "12ab" gives 12.
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > std::numeric_limits<int32_t>::max())
            value = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace

int32_t SaturatingAdd(int32_t a, int32_t b)
{
    // Adding in 64 bits cannot overflow. For example, 2147483000 + 1000 = 2147484000, which clamps
    // to 2147483647.
    const int64_t sum = static_cast<int64_t>(a) + b;
    if (sum > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(sum);
}

StoreManager::StoreManager(const vadu::filesystem::String& path)
{
    std::vector<uint8_t> bytes;
    try {
        // A missing file gives no bytes. A read error is logged, and parsing goes on with an empty
        // buffer.
        bytes = ReadWholeFile(path).value_or(std::vector<uint8_t>{});
    } catch (const vadu::Gluck& error) {
        vadu::logs::note("StoreManager: ", error.get_description(), "\n");
    }
    vadu::xml::parser::Document document(bytes.data(), bytes.size());
    const vadu::xml::parser::Node root = document.get_root();
    if (root.is_null()) {
        vadu::logs::note("StoreManager: no catalogue in ", path.get_text(), "\n");
        return;
    }
    for (const vadu::xml::parser::Node& element : root.get_children("Purchase")) {
        Purchase purchase;
        purchase.points = to_int(element.get_attribute("Points"));
        purchase.identifier = element.get_attribute("Identifier");
        // If Price throws, Text is not read. In both cases the record is still kept with its
        // points, identifier and flag.
        try {
            purchase.price = element.get_attribute_w("Price");
            purchase.text = element.get_attribute_w("Text");
        } catch (const vadu::Gluck& error) {
            vadu::logs::note("StoreManager: ", error.get_description(), "\n");
        }
        // Only the exact string "true" unlocks Zen.
        purchase.zenUnlock = element.get_attribute("ZenUnlock") == vadu::String("true");
        purchases.push_back(std::move(purchase));
    }
}

StoreManager& StoreManager::Instance()
{
    if (!instance_slot())
        instance_slot() = std::make_unique<StoreManager>();
    return *instance_slot();
}

void StoreManager::ResetInstance()
{
    instance_slot().reset();
}

const Purchase* StoreManager::FindPurchase(const vadu::String& identifier) const
{
    for (const Purchase& purchase : purchases) {
        // Sizes are compared first, so std::equal never reads past the shorter identifier.
        if (purchase.identifier.size() == identifier.size() &&
            std::equal(identifier.data(), identifier.data() + identifier.size(), purchase.identifier.data()))
            return &purchase;
    }
    return purchases.empty() ? nullptr : &purchases.front();
}
