#pragma once
// A keyword as the search interface shows it: its text in the user's language (none for a keyword
// that names nothing) and its index number, the keyword's place in the search vocabulary (-1 for
// none), by which the keyword's stored name is found again.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"

class LocalizedKeyword : public foundation::Object {
public:
    static constexpr std::int32_t kNoKeyword = -1;

    static foundation::Ref<LocalizedKeyword> make(std::optional<std::string> localizedKeyword, std::int32_t index);
    // The keyword that names nothing: no text, index number -1.
    static foundation::Ref<LocalizedKeyword> none();

    const std::optional<std::string>& localizedKeyword() const { return m_localizedKeyword; }
    std::int32_t searchKeyIndexNumber() const { return m_index; }

    // By text without regard to case (then by the text's bytes, so the order is strict); a keyword
    // without text sorts first.
    std::weak_ordering caseInsensitiveCompare(const LocalizedKeyword& other) const;
    std::string description() const;

private:
    LocalizedKeyword(std::optional<std::string> localizedKeyword, std::int32_t index);

    std::optional<std::string> m_localizedKeyword;
    std::int32_t m_index;
};
