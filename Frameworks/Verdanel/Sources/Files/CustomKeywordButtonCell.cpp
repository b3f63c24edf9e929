/*
 * Holds a list of keywords indexed by type, and the title the button shows. Choosing a type puts
 * its whole text in the title; drawing then replaces that with the shortened form, worked out from
 * the whole text again so that repeated drawing does not shorten it further. Opening the menu
 * records the cell in a global, which the destructor clears.
 */
#include "Verdanel/Files/CustomKeywordButtonCell.h"

#include "Foundation/ThreadKind.h"

CustomKeywordButtonCell* gCurrentCustomButtonCell = nullptr;

CustomKeywordButtonCell::~CustomKeywordButtonCell()
{
    // A menu choice after the button's browser closed must find no button rather than a freed one.
    if (gCurrentCustomButtonCell == this)
        gCurrentCustomButtonCell = nullptr;
}

void CustomKeywordButtonCell::appendLocalizedKeyword(foundation::Ref<LocalizedKeyword> keyword)
{
    MAIN_THREAD;
    // The position in the list is the type, so keywords must be appended in type order. Null is
    // stored as the keyword naming nothing, which lets readers use an entry without a null check.
    m_localizedKeywordArray.push_back(keyword ? std::move(keyword) : LocalizedKeyword::none());
}

void CustomKeywordButtonCell::setCustomKeyword(foundation::Ref<LocalizedKeyword> keyword)
{
    MAIN_THREAD;
    // With two keywords in the list, places 2, 3 and 4 are filled first and place 4 is then
    // replaced.
    while (m_localizedKeywordArray.size() < std::size_t(kKeywordTypeCount))
        m_localizedKeywordArray.push_back(LocalizedKeyword::none());
    m_localizedKeywordArray[std::size_t(kCustomType)] = keyword ? std::move(keyword) : LocalizedKeyword::none();
}

foundation::Ref<LocalizedKeyword> CustomKeywordButtonCell::keywordForTag(std::int32_t type) const
{
    MAIN_THREAD;
    // The sign is tested before the conversion, which would turn -1 into a huge index.
    if (type < 0 || std::size_t(type) >= m_localizedKeywordArray.size())
        return LocalizedKeyword::none();
    return m_localizedKeywordArray[std::size_t(type)];
}

void CustomKeywordButtonCell::setActiveKeyword(std::int32_t type)
{
    MAIN_THREAD;
    const foundation::Ref<LocalizedKeyword> keyword = keywordForTag(type);
    m_title = keyword->localizedKeyword().value_or(std::string());
    m_currentTag = type;
}

std::optional<std::string> CustomKeywordButtonCell::unmodifiedTitle() const
{
    MAIN_THREAD;
    return keywordForTag(m_currentTag)->localizedKeyword();
}

const CustomKeywordMenu* CustomKeywordButtonCell::menuForEvent()
{
    MAIN_THREAD;
    gCurrentCustomButtonCell = this;
    return m_menu;
}

void CustomKeywordButtonCell::fitTitleForDrawing()
{
    MAIN_THREAD;
    const std::optional<std::string> whole = unmodifiedTitle();
    if (!whole || !m_controller)
        return;
    std::string shown = m_controller->displayableTitleForKeyword(*whole);
    if (shown != m_title)
        m_title = std::move(shown);
}

std::string CustomKeywordButtonCell::description() const
{
    MAIN_THREAD;
    static const char* const kLines[kKeywordTypeCount]
        = { "All\t\t\t: ", "Instrument\t: ", "Genre\t\t: ", "Descriptors\t: ", "Custom\t\t: " };
    std::string text;
    for (std::int32_t type = 0; type < kKeywordTypeCount; ++type)
        text += kLines[type] + keywordForTag(type)->description() + "\n";
    return text;
}
