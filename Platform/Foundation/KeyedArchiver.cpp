/*
 * Flattens a graph of objects into a table in which references are indexes. finish starts at the
 * root; referenceTo reserves a record, opens a frame and calls the object's encodeWithCoder, whose
 * encode calls put values into the top frame and may come back to referenceTo for other objects.
 * When an object returns, its frame becomes its finished record. The lookup maps keep objects,
 * strings and classes from being written twice, and an archiver serves one archive, since finish
 * moves the table out.
 */
#include "Foundation/KeyedArchiver.h"

#include <utility>

#include "Foundation/Exception.h"
#include "Foundation/ScopeGuard.h"

namespace foundation {

namespace {

// Misuse of the archiver by its caller, not bad data.
void require(bool condition, const char* description)
{
    if (!condition)
        Exception::raise(kInvalidArgumentException, std::string("Invalid parameter not satisfying: ") + description);
}

} // namespace

KeyedArchiver::KeyedArchiver(CodingContext* context)
    : m_context(context)
{
    // Entry 0 stands for nil, so UID 0 can mean "no object" everywhere and real records start at
    // 1.
    m_objects.emplace_back("$null");
}

PropertyList KeyedArchiver::archivedPropertyList(const Coding& root, CodingContext* context)
{
    KeyedArchiver archiver(context);
    return archiver.finish(root);
}

std::vector<std::uint8_t> KeyedArchiver::archivedData(
    const Coding& root, PropertyListSerialization::Format format, CodingContext* context)
{
    return PropertyListSerialization::write(archivedPropertyList(root, context), format);
}

PropertyList KeyedArchiver::finish(const Coding& root)
{
    // The whole graph is written by this call, so it must come before m_objects is moved into the
    // archive. A root holding one string gives 0 "$null", 1 the root, 2 its class, 3 the string.
    std::uint64_t rootReference = referenceTo(root);
    PropertyList top;
    top.set("root", PropertyList::uid(rootReference));
    PropertyList archive;
    archive.set("$archiver", kArchiverName);
    archive.set("$version", kArchiveVersion);
    archive.set("$top", std::move(top));
    archive.set("$objects", PropertyList::array(std::move(m_objects)));
    return archive;
}

std::uint64_t KeyedArchiver::addRecord(PropertyList record)
{
    m_objects.push_back(std::move(record));
    return m_objects.size() - 1;
}

KeyedArchiver::Frame& KeyedArchiver::currentFrame()
{
    require(!m_frames.empty(), "values are written inside encodeWithCoder");
    return m_frames.back();
}

void KeyedArchiver::set(std::string_view key, PropertyList value)
{
    // Such keys would collide with "$class" and the unkeyed "$0", "$1", which are added to the
    // frame directly and do not pass through here.
    require(key.empty() || key.front() != '$', "keys starting with \"$\" belong to the archive");
    currentFrame().values.emplace_back(std::string(key), std::move(value));
}

std::uint64_t KeyedArchiver::referenceToClass(const std::vector<std::string>& names, int version)
{
    require(!names.empty(), "!names.empty()");
    // Classes are told apart by their first name alone: the ancestors and version given at the
    // first meeting are the ones recorded.
    auto found = m_classes.find(names.front());
    if (found != m_classes.end())
        return found->second;
    PropertyList record;
    record.set("$classname", names.front());
    std::vector<PropertyList> chain(names.begin(), names.end());
    record.set("$classes", PropertyList::array(std::move(chain)));
    if (version != 0)
        record.set("$classversion", version);
    std::uint64_t uid = addRecord(std::move(record));
    m_classes.emplace(names.front(), uid);
    return uid;
}

std::uint64_t KeyedArchiver::referenceTo(const Coding& object)
{
    // Identity is the address, not the content: two equal objects get two records. Every object
    // must therefore stay alive until the archive is finished, or a new one at the same address
    // would be taken for it.
    auto found = m_references.find(&object);
    if (found != m_references.end())
        return found->second;
    // The record takes its place in the table before its values are written, so
    // references back to it from inside (cycles) resolve to the same UID.
    std::uint64_t uid = addRecord(PropertyList::dictionary());
    m_references.emplace(&object, uid);
    std::uint64_t classUID = referenceToClass(object.archiveClassNames(), object.archiveClassVersion());
    m_frames.push_back({ uid, 0, {} });
    // Pops the frame also when encodeWithCoder throws, so the enclosing record is on top again.
    ScopeExit popFrame([this] { m_frames.pop_back(); });
    // Room for the values of a usual record at once, not grown one step at a time.
    constexpr std::size_t kUsualValues = 8;
    m_frames.back().values.reserve(kUsualValues);
    m_frames.back().values.emplace_back("$class", PropertyList::uid(classUID));
    object.encodeWithCoder(*this);
    // The record is made once, from all its values: a record of many unkeyed values (a long envelope)
    // costs no more per value than a short one.
    m_objects[uid] = PropertyList::dictionary(std::move(m_frames.back().values));
    return uid;
}

// Equal strings share one record, while each number, boolean, date or data gets a new one even
// when its value repeats.
std::uint64_t KeyedArchiver::referenceToValue(const PropertyList& value)
{
    if (value.is(PropertyList::Type::String)) {
        auto found = m_strings.find(value.stringValue());
        if (found != m_strings.end())
            return found->second;
        std::uint64_t uid = addRecord(value);
        m_strings.emplace(value.stringValue(), uid);
        return uid;
    }
    require(!value.is(PropertyList::Type::Dictionary) && !value.is(PropertyList::Type::Array)
            && !value.is(PropertyList::Type::Uid),
        "a plain value is a string, number, boolean, date or data");
    return addRecord(value);
}

void KeyedArchiver::encodeInt32(std::string_view key, std::int32_t value) { set(key, value); }
void KeyedArchiver::encodeInt(std::string_view key, std::int64_t value) { set(key, value); }
void KeyedArchiver::encodeBool(std::string_view key, bool value) { set(key, value); }
void KeyedArchiver::encodeFloat(std::string_view key, float value) { set(key, value); }
void KeyedArchiver::encodeDouble(std::string_view key, double value) { set(key, value); }

void KeyedArchiver::encodeBytes(std::string_view key, const void* bytes, std::size_t size)
{
    set(key, PropertyList::data(bytes, size));
}

// The object is archived in full before set runs; by then its own frame is popped and the
// reference lands in the enclosing record.
void KeyedArchiver::encodeObject(std::string_view key, const Coding* object)
{
    set(key, PropertyList::uid(object ? referenceTo(*object) : 0));
}

void KeyedArchiver::encodeObject(const Coding* object)
{
    // Refuses a call outside encodeWithCoder before any record is added.
    currentFrame();
    std::uint64_t uid = object ? referenceTo(*object) : 0;
    // The frame is looked up only after referenceTo, because nested objects push onto m_frames and
    // may move its elements. The counter belongs to the record, so each one starts again at "$0".
    Frame& frame = m_frames.back();
    frame.values.emplace_back("$" + std::to_string(frame.nextUnkeyed++), PropertyList::uid(uid));
}

void KeyedArchiver::encodeString(std::string_view key, const std::optional<std::string>& text)
{
    set(key, PropertyList::uid(text ? referenceToValue(*text) : 0));
}

void KeyedArchiver::encodeValue(std::string_view key, const PropertyList& value)
{
    set(key, PropertyList::uid(referenceToValue(value)));
}

// The array gets its UID after its elements and its class. It is not remembered, so encoding the
// same vector twice writes two array records whose references point to the same objects.
void KeyedArchiver::encodeArray(std::string_view key, const std::vector<const Coding*>& objects)
{
    currentFrame();
    std::vector<PropertyList> references;
    references.reserve(objects.size());
    for (const Coding* object : objects) {
        require(object, "array elements are objects");
        references.push_back(PropertyList::uid(referenceTo(*object)));
    }
    PropertyList record;
    record.set("$class", PropertyList::uid(referenceToClass({ "NSArray", "NSObject" }, 0)));
    record.set("NS.objects", PropertyList::array(std::move(references)));
    set(key, PropertyList::uid(addRecord(std::move(record))));
}

void KeyedArchiver::encodeURL(std::string_view key, const std::optional<std::string>& url)
{
    // Nil is UID 0 under the key, so the key is present even without a URL.
    if (!url) {
        set(key, PropertyList::uid(0));
        return;
    }
    PropertyList record;
    record.set("$class", PropertyList::uid(referenceToClass({ "NSURL", "NSObject" }, 0)));
    record.set("NS.base", PropertyList::uid(0));
    record.set("NS.relative", PropertyList::uid(referenceToValue(*url)));
    set(key, PropertyList::uid(addRecord(std::move(record))));
}

} // namespace foundation
