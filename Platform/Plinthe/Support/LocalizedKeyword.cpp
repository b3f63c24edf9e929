/*
 * Builds keywords and orders them for display. The comparison runs in three stages, each reached
 * only when the one before leaves a tie: presence of a text, folded text, exact bytes. The index
 * number takes no part in it.
 */
#include "Plinthe/Support/LocalizedKeyword.h"

#include <algorithm>
#include <cctype>

namespace {

// ASCII letters fold; other bytes (the rest of UTF-8) compare as they are, which keeps the order
// the same in every locale.
int foldedCompare(const std::string& a, const std::string& b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // The cast matters: tolower is undefined for the negative values a plain char can hold.
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one text begins the other, the shorter comes first: "Bass" before "Bassoon".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

LocalizedKeyword::LocalizedKeyword(std::optional<std::string> localizedKeyword, std::int32_t index)
    : m_localizedKeyword(std::move(localizedKeyword))
    , m_index(index)
{
}

foundation::Ref<LocalizedKeyword> LocalizedKeyword::make(
    std::optional<std::string> localizedKeyword, std::int32_t index)
{
    return foundation::Ref<LocalizedKeyword>(new LocalizedKeyword(std::move(localizedKeyword), index));
}

foundation::Ref<LocalizedKeyword> LocalizedKeyword::none() { return make(std::nullopt, kNoKeyword); }

std::weak_ordering LocalizedKeyword::caseInsensitiveCompare(const LocalizedKeyword& other) const
{
    // false orders before true, so a missing text precedes a present one, and two missing texts
    // are equivalent.
    if (!m_localizedKeyword || !other.m_localizedKeyword)
        return bool(m_localizedKeyword) <=> bool(other.m_localizedKeyword);
    if (const int folded = foldedCompare(*m_localizedKeyword, *other.m_localizedKeyword))
        return folded < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
    // Only texts equal after folding get here: "Bass" sorts before "bass".
    return *m_localizedKeyword <=> *other.m_localizedKeyword;
}

std::string LocalizedKeyword::description() const
{
    return (m_localizedKeyword ? "\"" + *m_localizedKeyword + "\"" : std::string("(none)")) + " #"
        + std::to_string(m_index);
}
