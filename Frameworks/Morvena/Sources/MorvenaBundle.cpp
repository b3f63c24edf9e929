/*
 * Finds the library's bundle once and turns keys into texts, falling back to the key itself so
 * that formatting still works when there is no bundle.
 */
#include "Morvena/MorvenaBundle.h"

#include "Foundation/LocalizedStrings.h"

foundation::Ref<foundation::Bundle> MorvenaBundle::bundle()
{
    // The search runs on the first call only, and its result is kept even when it is null, so
    // later calls do not search again.
    static foundation::Ref<foundation::Bundle> found = [] {
        foundation::Ref<foundation::Bundle> byIdentifier = foundation::Bundle::bundleWithIdentifier(kIdentifier);
        if (byIdentifier)
            return byIdentifier;
        return foundation::Bundle::bundleForAddress(reinterpret_cast<const void*>(&MorvenaBundle::bundle));
    }();
    return found;
}

std::string MorvenaBundle::localizedString(std::string_view key)
{
    foundation::Ref<foundation::Bundle> library = bundle();
    if (!library)
        return std::string(key);
    return foundation::LocalizedStrings::localizedString(*library, key);
}

std::string MorvenaBundle::localizedFormat(std::string_view key, std::initializer_list<std::string_view> arguments)
{
    return format(localizedString(key), arguments);
}

std::string MorvenaBundle::format(std::string_view format, std::initializer_list<std::string_view> arguments)
{
    std::string result;
    auto next = arguments.begin();
    std::size_t position = 0;
    while (position < format.size()) {
        const std::size_t marker = format.find("%@", position);
        // With "%@ to %@" and the single argument "A" the rest is copied here, giving "A to %@".
        // Inserted text is not scanned, so a "%@" inside an argument stays.
        if (marker == std::string_view::npos || next == arguments.end()) {
            result.append(format.substr(position));
            break;
        }
        result.append(format.substr(position, marker - position));
        result.append(*next++);
        position = marker + 2;
    }
    return result;
}
