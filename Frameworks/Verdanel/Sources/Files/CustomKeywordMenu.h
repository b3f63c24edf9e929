#pragma once
// The menu from which a keyword button takes its custom keyword: the instrument, genre and
// descriptor names, one group each, every item tagged with the name it stands for (1 to 99 an
// instrument, 101 to 199 a genre, 201 and above a descriptor; 0 none). The search view builds the
// visible menu from it.
#include <cstdint>
#include <string>
#include <vector>

struct CustomKeywordMenu {
    struct Item {
        std::string title;
        std::int32_t tag = 0;
    };
    struct Group {
        std::string title;
        std::vector<Item> items;
    };

    static constexpr std::int32_t kFirstInstrumentTag = 1;
    static constexpr std::int32_t kLastInstrumentTag = 99;
    static constexpr std::int32_t kFirstGenreTag = 101;
    static constexpr std::int32_t kLastGenreTag = 199;
    static constexpr std::int32_t kFirstDescriptorTag = 201;

    std::vector<Group> groups;
};
