#pragma once
// The keyword dictionary as the index uses it: a file's tag texts become keywords spelt as the
// dictionary spells them, with the dictionary's category (and instrument, for a sub-instrument);
// texts the dictionary lacks stay keywords of no category. Untagged files get the keywords that
// the words of their folders and name spell.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Foundation/PropertyList.h"
#include "Plinthe/Search/SearchKey.h"

namespace loop {

class CSearchVocabulary {
public:
    // The dictionary of the layer's bundle; empty when it cannot be read.
    static const CSearchVocabulary& shared();
    explicit CSearchVocabulary(const foundation::PropertyList& dictionary);

    // The keyword of a tag text (case and surrounding spaces do not count); an empty key for a
    // text of nothing but spaces.
    SearchKeyInfo keywordForTag(std::string_view text) const;
    // The dictionary's keywords spelt by the words of a path below its root (folders and the
    // file's name without extension), with the instrument of each sub-instrument.
    std::vector<SearchKeyInfo> keywordsForPath(std::string_view relativePath) const;

private:
    void add(const std::string& name, std::int32_t category, const std::string& parent);

    std::unordered_map<std::string, SearchKeyInfo> m_byFoldedName;
    std::size_t m_longestNameWords = 1;
};

} // namespace loop
