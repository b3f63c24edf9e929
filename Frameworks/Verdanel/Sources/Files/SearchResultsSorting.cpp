/*
 * Orders the whole result list in place by one column. sortResults picks a comparator from the
 * column identifier, and each comparator reduces two records to simple keys and compares those in
 * the requested direction.
 */
#include "Verdanel/Files/SearchResultsSorting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

// Descending swaps the operands instead of negating the result: with !(a < b), two equal keys
// would each come before the other, which std::stable_sort does not allow.
template <class Key> bool inOrder(const Key& a, const Key& b, bool ascending) { return ascending ? a < b : b < a; }

// Case-insensitive and the same in every locale: ASCII letters fold, other bytes compare as bytes.
int compareNames(const std::string& a, const std::string& b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Read as unsigned, bytes above 127 (as in UTF-8 text) sort after ASCII; a signed char
        // would make them negative and put them first.
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one name is the start of the other, the shorter comes first: "Kick" before "kick 2".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

bool SearchResultsSortingByName::operator()(const CFileIndexInfoExt& a, const CFileIndexInfoExt& b) const
{
    const int order = compareNames(a.sortName(), b.sortName());
    return ascending ? order < 0 : order > 0;
}

bool SearchResultsSortingByTempo::operator()(const CFileIndexInfoExt& a, const CFileIndexInfoExt& b) const
{
    // NaN breaks "<": it goes after every number, as the greatest tempo.
    const float x = a.getAdditionalInfo().tempo, y = b.getAdditionalInfo().tempo;
    // The flag is compared before the number: 120 becomes (false, 120) and NaN becomes (true, 0),
    // so two NaNs count as equal.
    const auto key = [](float tempo) { return std::pair(std::isnan(tempo), std::isnan(tempo) ? 0.0f : tempo); };
    return inOrder(key(x), key(y), ascending);
}

bool SearchResultsSortingByHints::operator()(const CFileIndexInfoExt& a, const CFileIndexInfoExt& b) const
{
    return inOrder(a.sortQuality(), b.sortQuality(), ascending);
}

std::int32_t SearchResultsSortingByBeatCount::key(const CFileIndexInfoExt& record)
{
    const loop::AdditionalFileInfo& info = record.getAdditionalInfo();
    // A NaN tempo fails this test as well and gets -1.
    return info.tempo >= 0.0f ? info.numberOfBeats : -1;
}

bool SearchResultsSortingByBeatCount::operator()(const CFileIndexInfoExt& a, const CFileIndexInfoExt& b) const
{
    return inOrder(key(a), key(b), ascending);
}

std::int64_t SearchResultsSortingByKey::key(const CFileIndexInfoExt& record)
{
    // Widened to 64 bits first, so that subtracting 9 from the smallest root note cannot overflow.
    const std::int64_t root = record.getAdditionalInfo().rootNote;
    // Root note 60 gives 51 % 12 = 3, and 69 gives 60 % 12 = 0.
    return root == 0 ? -1 : (root - 9) % 12;
}

bool SearchResultsSortingByKey::operator()(const CFileIndexInfoExt& a, const CFileIndexInfoExt& b) const
{
    return inOrder(key(a), key(b), ascending);
}

void sortResults(std::vector<CFileIndexInfoExt>& results, std::string_view identifier, std::int8_t ascending)
{
    const bool up = ascending != 0;
    if (results.empty())
        return;
    // Stable sorting lets columns nest: sorting by name and then by tempo leaves the names in
    // order within each tempo.
    if (identifier == "name")
        std::stable_sort(results.begin(), results.end(), SearchResultsSortingByName { up });
    else if (identifier == "tempo")
        std::stable_sort(results.begin(), results.end(), SearchResultsSortingByTempo { up });
    else if (identifier == "quality")
        std::stable_sort(results.begin(), results.end(), SearchResultsSortingByHints { up });
    else if (identifier == "beats")
        std::stable_sort(results.begin(), results.end(), SearchResultsSortingByBeatCount { up });
    else if (identifier == "key")
        std::stable_sort(results.begin(), results.end(), SearchResultsSortingByKey { up });
}
