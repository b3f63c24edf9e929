#pragma once
// The recording interfaces' texts: the library's localized text of a key, or its English one
// where the application installed none. Texts that hold a value are filled here, literally: a
// value is never read as a format, so a '%' in a device name or a path shows as it is.
#include <string>

namespace recordingtexts {

std::string text(const std::string& key);
// The text of the key with its first placeholder (any of %@, %d, %ld, %i) replaced by the value.
std::string filled(const std::string& key, const std::string& value);

} // namespace recordingtexts
