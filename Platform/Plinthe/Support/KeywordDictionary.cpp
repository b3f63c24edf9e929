/*
 * Finds the keyword property list, reads it and answers queries on its contents. Loading joins the
 * search for the file with the reading of it, and either step throws on failure. The queries take
 * the loaded dictionary as an argument and share no state; a missing key or a value of the wrong
 * type gives them an empty result, not an exception.
 */
#include "Plinthe/Support/KeywordDictionary.h"

#include "Foundation/Bundle.h"
#include "Foundation/PropertyListSerialization.h"
#include "Zeltrix/CException.h"

using foundation::PropertyList;

std::filesystem::path KeywordDictionary::path()
{
    foundation::Ref<foundation::Bundle> bundle = foundation::Bundle::bundleWithIdentifier(kBundleIdentifier);
    // The address of a function in this library leads to the bundle that holds the code.
    if (!bundle)
        bundle = foundation::Bundle::bundleForAddress(reinterpret_cast<const void*>(&KeywordDictionary::path));
    if (bundle)
        if (auto found = bundle->pathForResource(kResourceName, "plist"))
            return *found;
    // Reached also when a bundle was found but lacks the resource; the second bundle is tried only
    // when the identifier finds none.
    throw zeltrix::CException(
        zeltrix::CException::kGeneric, "The keyword dictionary of %s cannot be found", kBundleIdentifier);
}

PropertyList KeywordDictionary::load() { return loadFromFile(path()); }

PropertyList KeywordDictionary::loadFromFile(const std::filesystem::path& file)
{
    PropertyList dictionary = foundation::PropertyListSerialization::readFile(file);
    // Checked here because the queries would treat another type as an empty vocabulary.
    if (dictionary.type() != PropertyList::Type::Dictionary)
        throw zeltrix::CException(zeltrix::CException::kGeneric, "The keyword dictionary is not a dictionary");
    return dictionary;
}

namespace {

// A single string counts as a list of one, and array elements that are not strings are skipped.
// Null, from a failed lookup, gives an empty list.
std::vector<std::string> strings(const PropertyList* list)
{
    std::vector<std::string> result;
    if (!list)
        return result;
    if (list->type() == PropertyList::Type::String)
        result.push_back(list->stringValue());
    else if (list->type() == PropertyList::Type::Array)
        for (const PropertyList& element : list->elements())
            if (element.type() == PropertyList::Type::String)
                result.push_back(element.stringValue());
    return result;
}

const PropertyList* dictionaryAt(const PropertyList& dictionary, std::string_view key)
{
    const PropertyList* found = dictionary.type() == PropertyList::Type::Dictionary ? dictionary.find(key) : nullptr;
    return found && found->type() == PropertyList::Type::Dictionary ? found : nullptr;
}

} // namespace

std::vector<std::string> KeywordDictionary::categories(const PropertyList& dictionary)
{
    std::vector<std::string> result;
    if (const PropertyList* types = dictionaryAt(dictionary, kInstrumentTypesKey))
        for (const auto& entry : types->entries())
            result.push_back(entry.first);
    return result;
}

std::vector<std::string> KeywordDictionary::instruments(const PropertyList& dictionary, const std::string& category)
{
    const PropertyList* types = dictionaryAt(dictionary, kInstrumentTypesKey);
    return strings(types ? types->find(category) : nullptr);
}

std::vector<std::string> KeywordDictionary::genres(const PropertyList& dictionary)
{
    return strings(dictionary.type() == PropertyList::Type::Dictionary ? dictionary.find(kGenresKey) : nullptr);
}
