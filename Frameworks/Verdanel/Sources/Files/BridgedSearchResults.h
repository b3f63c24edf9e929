#pragma once
// One row of the matched-keywords table: a keyword as the index stores it and the number of
// result records filed under it.
#include <cstdint>
#include <string>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"

class BridgedSearchResults : public foundation::Object {
public:
    static foundation::Ref<BridgedSearchResults> initWithKeyword(std::string keyword, std::int32_t matchCount);

    const std::string& keyword() const { return m_keyword; }
    void setKeyword(const std::string& keyword);
    std::int32_t matchCount() const { return m_matchCount; }

private:
    BridgedSearchResults(std::string keyword, std::int32_t matchCount);

    std::string m_keyword;
    std::int32_t m_matchCount;
};
