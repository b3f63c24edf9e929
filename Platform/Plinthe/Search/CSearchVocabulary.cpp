/*
 * Turns the names of a keyword dictionary into a lookup table and matches tag texts and file paths
 * against it. The constructor feeds each name through add, which stores it under its lower-case
 * words joined by single spaces. Both lookups build their keys from the same word splitting, so a
 * name is found however its case or punctuation is written. The table changes only during
 * construction; afterwards the const methods just read it.
 */
#include "Plinthe/Search/CSearchVocabulary.h"

#include <algorithm>
#include <cstdio>

#include "Plinthe/Support/KeywordDictionary.h"
#include "Zeltrix/CException.h"

namespace loop {

namespace {

using foundation::PropertyList;

constexpr const char* kDescriptorsKey = "Descriptors";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Case folding of ASCII letters only: other bytes compare as they are, whatever their encoding.
std::string folded(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return result;
}

// Expects folded text: a capital letter would count as a separator here. Bytes from 0x80 up are
// word bytes, so a multi-byte UTF-8 character is never split.
bool isWordByte(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c >= 0x80; }

std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> result;
    std::string word;
    for (const char c : folded(text)) {
        // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative
        // and fail the test for 0x80 and above.
        if (isWordByte(static_cast<unsigned char>(c)))
            word += c;
        else if (!word.empty())
            result.push_back(std::exchange(word, {}));
    }
    if (!word.empty())
        result.push_back(word);
    return result;
}

// A name's words in lower case, joined by single spaces: "Hi-Hat", "hi hat" and " HI-HAT" are one
// keyword, spelt as the dictionary spells it.
std::string wordKey(std::string_view text)
{
    std::string key;
    for (const std::string& word : words(text)) {
        if (!key.empty())
            key += ' ';
        key += word;
    }
    return key;
}

} // namespace

const CSearchVocabulary& CSearchVocabulary::shared()
{
    // Built once, on the first call, and never deleted, so the reference stays good even while
    // other static objects are destroyed at exit.
    static const CSearchVocabulary* const s_vocabulary = [] {
        try {
            return new CSearchVocabulary(KeywordDictionary::load());
        } catch (const zeltrix::CException& error) {
            std::fprintf(stderr, "The loop index uses no keyword dictionary: %s\n", error.what());
            return new CSearchVocabulary(PropertyList());
        }
    }();
    return *s_vocabulary;
}

CSearchVocabulary::CSearchVocabulary(const PropertyList& dictionary)
{
    // Instruments first, then genres, then descriptors: a name in two lists keeps the first's category.
    for (const std::string& instrument : KeywordDictionary::categories(dictionary)) {
        add(instrument, SearchKeyInfo::kInstrument, {});
        for (const std::string& sub : KeywordDictionary::instruments(dictionary, instrument))
            add(sub, SearchKeyInfo::kSubInstrument, instrument);
    }
    for (const std::string& genre : KeywordDictionary::genres(dictionary))
        add(genre, SearchKeyInfo::kGenre, {});
    // The fallback in shared() passes a default-constructed list, so the type is checked before
    // find is called.
    if (dictionary.type() == PropertyList::Type::Dictionary)
        if (const PropertyList* descriptors = dictionary.find(kDescriptorsKey);
            descriptors && descriptors->type() == PropertyList::Type::Array)
            for (const PropertyList& pair : descriptors->elements()) {
                if (pair.type() != PropertyList::Type::String)
                    continue;
                const std::string& text = pair.stringValue();
                const std::size_t slash = text.find('/');
                // A descriptor entry may hold a pair: "Dry/Wet" has its slash at 3 and gives "Dry"
                // here and "Wet" below. Without a slash, npos makes substr take the whole text.
                add(text.substr(0, slash), SearchKeyInfo::kDescriptor, {});
                if (slash != std::string::npos)
                    add(text.substr(slash + 1, text.find('/', slash + 1) - slash - 1), SearchKeyInfo::kDescriptor, {});
            }
}

void CSearchVocabulary::add(const std::string& name, std::int32_t category, const std::string& parent)
{
    const std::string_view spelt = trimmed(name);
    const std::string key = wordKey(spelt);
    // A name without any word byte, such as "--", would get an empty key, so it is left out.
    if (key.empty())
        return;
    // try_emplace leaves an existing entry alone, which is what makes the constructor's order
    // decide the category. The map key holds the whole name, while SearchKey cuts its copy to 63
    // bytes.
    m_byFoldedName.try_emplace(key, SearchKey(spelt), category, SearchKey(trimmed(parent)));
    // keywordsForPath tries no run of words longer than this, so it must cover the longest stored
    // name.
    m_longestNameWords = std::max<std::size_t>(m_longestNameWords, words(spelt).size());
}

SearchKeyInfo CSearchVocabulary::keywordForTag(std::string_view text) const
{
    const std::string_view spelt = trimmed(text);
    if (spelt.empty())
        return {};
    if (auto found = m_byFoldedName.find(wordKey(spelt)); found != m_byFoldedName.end())
        return found->second;
    // A text of punctuation only also ends up here: its word key is empty, which add never stores,
    // so it stays a keyword of no category.
    return SearchKeyInfo(SearchKey(spelt), SearchKeyInfo::kNoCategory);
}

std::vector<SearchKeyInfo> CSearchVocabulary::keywordsForPath(std::string_view relativePath) const
{
    std::vector<SearchKeyInfo> found;
    // Keeps the order of first appearance. Infos compare by key alone, so a keyword found in both
    // a folder and the file name is listed once.
    auto addOnce = [&found](const SearchKeyInfo& info) {
        if (std::find(found.begin(), found.end(), info) == found.end())
            found.push_back(info);
    };
    std::size_t start = 0;
    // The test allows start to equal the size, so an empty path or one ending in a slash still
    // reaches an empty last component and leaves through the break.
    while (start <= relativePath.size()) {
        std::size_t end = relativePath.find('/', start);
        const bool last = end == std::string_view::npos;
        std::string_view component = relativePath.substr(start, last ? std::string_view::npos : end - start);
        // Only the last component loses an extension: "Kick.v2.wav" becomes "Kick.v2", while a
        // folder keeps its dots. A name whose only dot comes first, such as ".wav", stays whole.
        if (last)
            if (const std::size_t dot = component.rfind('.'); dot != std::string_view::npos && dot > 0)
                component = component.substr(0, dot);
        // The longest name that starts at each word wins and takes its words: "Electric Bass 04"
        // holds the instrument "Electric Bass", not the descriptor "Electric".
        const std::vector<std::string> all = words(component);
        for (std::size_t first = 0; first < all.size();) {
            const SearchKeyInfo* longest = nullptr;
            std::size_t taken = 1;
            std::string key;
            // A miss does not end the loop, because "hi" may be unknown while "hi hat" is a name.
            // Later matches are longer and replace earlier ones.
            for (std::size_t count = 1; count <= m_longestNameWords && first + count <= all.size(); ++count) {
                if (count > 1)
                    key += ' ';
                key += all[first + count - 1];
                if (auto match = m_byFoldedName.find(key); match != m_byFoldedName.end()) {
                    longest = &match->second;
                    taken = count;
                }
            }
            if (longest) {
                addOnce(*longest);
                // The parent is looked up again so that it enters the list with its own category
                // and spelling, right after its sub-instrument.
                if (!longest->mParent.isEmpty())
                    addOnce(keywordForTag(longest->mParent.name()));
            }
            // With the words "electric", "bass" and "04", a match of two moves first from 0 to 2,
            // so "bass" is not tried again alone. Without a match taken is still 1, which keeps
            // the loop advancing.
            first += taken;
        }
        if (last)
            break;
        start = end + 1;
    }
    return found;
}

} // namespace loop
