#pragma once
// Writes an object graph as a keyed archive: a top dictionary naming the root
// object, and a table of objects in which every object is written once, as a
// record of named values whose references to other objects are UIDs. Class
// records name each class with its ancestors (and its version when not 0);
// unkeyed values take the keys "$0", "$1", ... in the order they are written.
// UIDs follow the order in which objects are first met, so the same graph
// always gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Foundation/Coding.h"
#include "Foundation/CodingContext.h"
#include "Foundation/PropertyList.h"
#include "Foundation/PropertyListSerialization.h"

namespace foundation {

class KeyedArchiver {
public:
    static constexpr const char* kArchiverName = "NSKeyedArchiver";
    static constexpr std::int64_t kArchiveVersion = 100000;

    // The archive of root as a property list, and as bytes (binary unless asked otherwise). The
    // context, when given, is what the objects' encodeWithCoder find in context().
    static PropertyList archivedPropertyList(const Coding& root, CodingContext* context = nullptr);
    static std::vector<std::uint8_t> archivedData(const Coding& root,
        PropertyListSerialization::Format format = PropertyListSerialization::Format::Binary,
        CodingContext* context = nullptr);

    bool allowsKeyedCoding() const { return true; }
    CodingContext* context() const { return m_context; }

    void encodeInt32(std::string_view key, std::int32_t value);
    void encodeInt(std::string_view key, std::int64_t value);
    void encodeBool(std::string_view key, bool value);
    void encodeFloat(std::string_view key, float value);
    void encodeDouble(std::string_view key, double value);
    void encodeBytes(std::string_view key, const void* bytes, std::size_t size);

    // A reference to an archived object; null writes nil.
    void encodeObject(std::string_view key, const Coding* object);
    // The next unkeyed object of the record.
    void encodeObject(const Coding* object);
    // A string object; nothing writes nil.
    void encodeString(std::string_view key, const std::optional<std::string>& text);
    // A plain value kept as an object of the table: a string, number, boolean or data.
    void encodeValue(std::string_view key, const PropertyList& value);
    // An array object of archived objects; null elements are refused.
    void encodeArray(std::string_view key, const std::vector<const Coding*>& objects);
    // A URL object with no base, holding the URL text as written; nothing writes nil.
    void encodeURL(std::string_view key, const std::optional<std::string>& url);

private:
    explicit KeyedArchiver(CodingContext* context);

    std::uint64_t referenceTo(const Coding& object);
    std::uint64_t referenceToValue(const PropertyList& value);
    std::uint64_t referenceToClass(const std::vector<std::string>& names, int version);
    std::uint64_t addRecord(PropertyList record);
    struct Frame;
    Frame& currentFrame();
    void set(std::string_view key, PropertyList value);
    PropertyList finish(const Coding& root);

    CodingContext* m_context = nullptr;
    std::vector<PropertyList> m_objects;
    std::unordered_map<const Coding*, std::uint64_t> m_references;
    std::map<std::string, std::uint64_t> m_strings;
    std::map<std::string, std::uint64_t> m_classes;
    // Records being written: their index in the table, their next unkeyed key and their values so far.
    struct Frame {
        std::uint64_t uid;
        std::uint64_t nextUnkeyed;
        std::vector<PropertyList::Entry> values;
    };
    std::vector<Frame> m_frames;
};

} // namespace foundation
