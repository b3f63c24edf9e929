#pragma once
// Display texts by key. Without a translation table a key is its own
// (English) text.
#include <map>
#include <string>

class LocalizedString {
public:
    // The text of a key in the table of a bundle ("" = the main table).
    static std::string forKey(const std::string& key, const std::string& bundle = {});
    // Installs or replaces the texts of a bundle.
    static void setTable(const std::string& bundle, const std::map<std::string, std::string>& texts);
};
