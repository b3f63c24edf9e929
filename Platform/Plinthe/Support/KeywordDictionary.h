#pragma once
// The keyword vocabulary of loop tags: instrument categories with their
// instruments ("Instrument Types") and genres ("Genres"), read from the
// property list "Keyword Dictionary" of the bundle "com.orvane.Plinthe".
#include <filesystem>
#include <string>
#include <vector>

#include "Foundation/PropertyList.h"

class KeywordDictionary {
public:
    static constexpr const char* kBundleIdentifier = "com.orvane.Plinthe";
    static constexpr const char* kResourceName = "Keyword Dictionary";
    static constexpr const char* kInstrumentTypesKey = "Instrument Types";
    static constexpr const char* kGenresKey = "Genres";

    // The whole property list; throws when the bundle or the file cannot be read.
    static foundation::PropertyList load();
    static foundation::PropertyList loadFromFile(const std::filesystem::path& path);
    // Where the list is found: the bundle with the identifier, else the
    // layer's own flat bundle beside its library.
    static std::filesystem::path path();

    // Category names in file order, the instruments of one category, the genres.
    static std::vector<std::string> categories(const foundation::PropertyList& dictionary);
    static std::vector<std::string> instruments(
        const foundation::PropertyList& dictionary, const std::string& category);
    static std::vector<std::string> genres(const foundation::PropertyList& dictionary);
};
