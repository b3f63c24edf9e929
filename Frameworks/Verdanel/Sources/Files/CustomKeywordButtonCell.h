#pragma once
// The cell of one keyword button: it keeps one keyword per keyword type (0 All, 1 Instruments,
// 2 Genres, 3 Descriptors, 4 Custom) and shows the one of the type chosen, shortened to the
// button's width when drawn while keeping the whole text. The custom keyword is the user's,
// chosen from the menu the button offers while the Custom type is shown. Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Plinthe/Support/LocalizedKeyword.h"

struct CustomKeywordMenu;

class CustomKeywordButtonCell : public foundation::Object {
public:
    static constexpr std::int32_t kKeywordTypeCount = 5;
    static constexpr std::int32_t kCustomType = 4;

    // What shortens a title to the button's width (the search controller).
    class TitleFitter {
    public:
        virtual ~TitleFitter() = default;
        virtual std::string displayableTitleForKeyword(const std::string& keyword) const = 0;
    };

    ~CustomKeywordButtonCell() override;

    // Not owned: asked for the shortened title when drawing.
    void setController(const TitleFitter* controller) { m_controller = controller; }
    const TitleFitter* controller() const { return m_controller; }

    // Appends the keyword of the next type; the list is made by the first append.
    void appendLocalizedKeyword(foundation::Ref<LocalizedKeyword> keyword);
    // Replaces the Custom type's keyword; a shorter list is filled up with keywords naming nothing.
    void setCustomKeyword(foundation::Ref<LocalizedKeyword> keyword);
    // Shows the type's keyword: its text, or "" for a keyword without text.
    void setActiveKeyword(std::int32_t type);
    // The type's keyword; the keyword naming nothing outside the list.
    foundation::Ref<LocalizedKeyword> keywordForTag(std::int32_t type) const;
    std::int32_t currentTag() const { return m_currentTag; }
    std::size_t keywordCount() const { return m_localizedKeywordArray.size(); }

    // The whole text of the keyword shown, or none.
    std::optional<std::string> unmodifiedTitle() const;
    // The menu the button offers on a context click (none outside the Custom type); the cell
    // becomes gCurrentCustomButtonCell, the one a choice from that menu applies to.
    const CustomKeywordMenu* menuForEvent();
    const CustomKeywordMenu* menu() const { return m_menu; }
    void setMenu(const CustomKeywordMenu* menu) { m_menu = menu; }

    // The button's state, as a button cell keeps it.
    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    bool isOn() const { return m_on; }
    void setOn(bool on) { m_on = on; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    // Before each drawing: the title becomes the whole text shortened to the button, as the
    // controller shortens it; a keyword without text leaves the title alone.
    void fitTitleForDrawing();
    // One line per type: "All\t\t\t: ...", "Instrument\t: ...", and so on.
    std::string description() const;

private:
    std::vector<foundation::Ref<LocalizedKeyword>> m_localizedKeywordArray;
    const TitleFitter* m_controller = nullptr;
    std::int32_t m_currentTag = 0;
    const CustomKeywordMenu* m_menu = nullptr;
    std::string m_title;
    bool m_on = false;
    bool m_enabled = true;
};

// The cell whose menu was opened last; null before any, and again once that cell is gone.
extern CustomKeywordButtonCell* gCurrentCustomButtonCell;
