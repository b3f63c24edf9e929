#pragma once
// The library's own bundle ("com.orvane.Morvena"): its folder beside the library, with the
// manufacturer table and the texts of the effect editing interface in Resources/.
#include <initializer_list>
#include <string>
#include <string_view>

#include "Foundation/Bundle.h"
#include "Foundation/Ref.h"

class MorvenaBundle {
public:
    static constexpr const char* kIdentifier = "com.orvane.Morvena";

    // Null when the library's folder cannot be found.
    static foundation::Ref<foundation::Bundle> bundle();
    // The text of a key in the library's string table; the key itself when the table lacks it.
    static std::string localizedString(std::string_view key);
    // The localized text of a key used as a format: each "%@" takes the next argument.
    static std::string localizedFormat(std::string_view key, std::initializer_list<std::string_view> arguments);
    // Each "%@" of a format replaced by the next argument; "%@" past the last argument stays.
    static std::string format(std::string_view format, std::initializer_list<std::string_view> arguments);
};
