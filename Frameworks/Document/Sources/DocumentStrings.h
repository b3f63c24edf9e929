#pragma once
// The document framework's display texts, from its own table.
#include <string>

#include "Plinthe/Support/LocalizedString.h"

inline std::string documentString(const std::string& key) { return LocalizedString::forKey(key, "Document"); }
