/*
 * Makes keyword rows through a factory, as the constructor is private; the keyword can be replaced
 * later, while the match count stays as it was given.
 */
#include "Verdanel/Files/BridgedSearchResults.h"

foundation::Ref<BridgedSearchResults> BridgedSearchResults::initWithKeyword(
    std::string keyword, std::int32_t matchCount)
{
    return foundation::Ref<BridgedSearchResults>(new BridgedSearchResults(std::move(keyword), matchCount));
}

BridgedSearchResults::BridgedSearchResults(std::string keyword, std::int32_t matchCount)
    : m_keyword(std::move(keyword))
    , m_matchCount(matchCount)
{
}

void BridgedSearchResults::setKeyword(const std::string& keyword)
{
    // A copy first: the argument may be this record's own keyword.
    std::string copy = keyword;
    m_keyword = std::move(copy);
}
