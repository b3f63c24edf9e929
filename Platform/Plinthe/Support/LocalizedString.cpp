/*
 * Looks up display texts in tables kept per bundle behind one mutex, falling back to the key
 * itself.
 */
#include "Plinthe/Support/LocalizedString.h"

#include <mutex>

namespace {

struct Tables {
    std::mutex mutex;
    std::map<std::string, std::map<std::string, std::string>> byBundle;
};

Tables& tables()
{
    // Never deleted, so lookups made by destructors at program exit still find a live mutex and
    // map.
    static Tables* const shared = new Tables();
    return *shared;
}

} // namespace

std::string LocalizedString::forKey(const std::string& key, const std::string& bundle)
{
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    if (auto table = t.byBundle.find(bundle); table != t.byBundle.end()) {
        if (auto text = table->second.find(key); text != table->second.end())
            return text->second;
    }
    return key;
}

void LocalizedString::setTable(const std::string& bundle, const std::map<std::string, std::string>& texts)
{
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    // Replaces the whole table; earlier texts are not merged in.
    t.byBundle[bundle] = texts;
}
