/*
 * Rebuilds objects from a keyed archive, treating its content as possibly malformed. The
 * constructor checks the outer structure and collects class versions; decoders are then registered
 * by class name, and decodeRoot follows the root reference. decodeReference finds the decoder for
 * a record, pushes a frame and calls it; the decoder reads its values from the top frame and may
 * ask for further objects, which recurses. States and results are kept per table index, so a
 * shared object is decoded once, and what breaks the expected form ends in fail, which throws.
 */
#include "Foundation/KeyedUnarchiver.h"

#include <cmath>
#include <limits>
#include <utility>

#include "Foundation/PropertyListError.h"
#include "Foundation/PropertyListSerialization.h"
#include "Foundation/ScopeGuard.h"

namespace foundation {

namespace {

using Type = PropertyList::Type;

// True for "$" followed by digits alone, as in "$0" or "$12"; "$" by itself and "$class" are not
// unkeyed values.
bool isUnkeyedKey(std::string_view key)
{
    if (key.size() < 2 || key.front() != '$')
        return false;
    for (char c : key.substr(1)) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

void KeyedUnarchiver::fail(const std::string& reason) { throw KeyedArchiveError("bad keyed archive: " + reason); }

// Puts a key into an error message: ordinary keys are quoted, while the archive's own keys and
// ready-made phrases stay as they are.
std::string KeyedUnarchiver::describe(std::string_view key)
{
    if (key.empty() || key.front() == '$' || key == "root" || key.starts_with("an "))
        return std::string(key);
    return "\"" + std::string(key) + "\"";
}

KeyedUnarchiver::KeyedUnarchiver(PropertyList archive)
    : m_archive(std::move(archive))
{
    if (!m_archive.is(Type::Dictionary))
        fail("the top value is not a dictionary");
    const PropertyList* objects = m_archive.find("$objects");
    const PropertyList* top = m_archive.find("$top");
    if (!objects || !objects->is(Type::Array) || objects->count() == 0)
        fail("it has no table of objects");
    if (!top || !top->is(Type::Dictionary))
        fail("it has no top dictionary");
    if (const PropertyList* archiver = m_archive.find("$archiver"); archiver && !archiver->is(Type::String))
        fail("its archiver name is not a string");
    // This points into m_archive, so the archive must not be changed while objects are read. It
    // must be set before uidOf is used, which checks references against the table's size.
    m_objects = &objects->elements();
    const PropertyList* root = top->find("root");
    if (!root)
        fail("it has no root object");
    m_root = uidOf(*root, "root");
    // One state and one result slot per table entry, so a UID that passed uidOf is a valid index
    // into both.
    m_states.assign(m_objects->size(), State::NotRead);
    m_decoded.resize(m_objects->size());
    for (const PropertyList& entry : *m_objects) {
        if (!entry.is(Type::Dictionary))
            continue;
        const PropertyList* name = entry.find("$classname");
        const PropertyList* version = entry.find("$classversion");
        // The first version found for a class name counts and later ones are ignored. A class
        // record without a version adds nothing, so classVersion answers nullopt for it.
        if (name && name->is(Type::String) && version && !m_classVersions.contains(name->stringValue())) {
            auto number = version->numberAs<std::int32_t>();
            if (!number)
                fail("the class version of \"" + name->stringValue() + "\" is not a 32-bit integer");
            m_classVersions.emplace(name->stringValue(), *number);
        }
    }
}

KeyedUnarchiver KeyedUnarchiver::fromData(const void* bytes, std::size_t size)
{
    // Callers get a malformed property list reported as a bad keyed archive, like the other
    // failures here.
    try {
        return KeyedUnarchiver(PropertyListSerialization::read(bytes, size));
    } catch (const PropertyListError& error) {
        fail(error.reason());
    }
}

void KeyedUnarchiver::setDecoder(std::string className, Decoder decoder)
{
    // Registering a name again replaces its earlier decoder.
    m_decoders[std::move(className)] = std::move(decoder);
}

std::optional<std::int32_t> KeyedUnarchiver::classVersion(std::string_view className) const
{
    auto found = m_classVersions.find(className);
    if (found == m_classVersions.end())
        return std::nullopt;
    return found->second;
}

Ref<Object> KeyedUnarchiver::decodeRoot() { return decodeReference(m_root); }

const KeyedUnarchiver::Frame& KeyedUnarchiver::frame() const
{
    // Outside a decoder there is no record to read from, so each keyed read fails here and not on
    // an empty stack.
    if (m_frames.empty())
        fail("values are read only while an object is decoded");
    return m_frames.back();
}

const std::string& KeyedUnarchiver::currentClassName() const { return frame().className; }

const PropertyList* KeyedUnarchiver::value(std::string_view key) const { return frame().record->find(key); }

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const { return value(key) != nullptr; }

std::uint64_t KeyedUnarchiver::uidOf(const PropertyList& reference, std::string_view key) const
{
    if (!reference.is(Type::Uid))
        fail("the value under " + describe(key) + " is not an object reference");
    std::uint64_t uid = reference.uidValue();
    // This bound is what lets object and decodeReference index their tables without checking
    // again. With 5 entries, UID 4 is the last one accepted.
    if (uid >= m_objects->size())
        fail("the reference under " + describe(key) + " points past the table of objects");
    return uid;
}

const PropertyList& KeyedUnarchiver::object(std::uint64_t uid) const { return (*m_objects)[uid]; }

// A missing key reads as 0, and a boolean as 1 or 0; use containsValueForKey to tell a missing
// value from a stored 0.
std::int64_t KeyedUnarchiver::decodeInt(std::string_view key) const
{
    const PropertyList* found = value(key);
    if (!found)
        return 0;
    if (found->is(Type::Boolean))
        return found->boolValue() ? 1 : 0;
    if (auto number = found->numberAs<std::int64_t>())
        return *number;
    fail("the value under " + describe(key) + " is not a whole number");
}

std::int32_t KeyedUnarchiver::decodeInt32(std::string_view key) const
{
    std::int64_t number = decodeInt(key);
    // For example 4294967295 is too large for a signed field but fits the unsigned one and comes
    // back as -1, while 4294967296 fits neither and fails.
    if (!std::in_range<std::int32_t>(number)) {
        // Unsigned 32-bit fields (identifiers) are written by their bit pattern.
        if (std::in_range<std::uint32_t>(number))
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
        fail("the value under " + describe(key) + " does not fit 32 bits");
    }
    return static_cast<std::int32_t>(number);
}

bool KeyedUnarchiver::decodeBool(std::string_view key) const
{
    const PropertyList* found = value(key);
    if (!found)
        return false;
    if (found->is(Type::Boolean))
        return found->boolValue();
    // Any whole number other than 0 counts as true, and a missing key as false.
    if (auto number = found->numberAs<std::int64_t>())
        return *number != 0;
    fail("the value under " + describe(key) + " is not a boolean");
}

double KeyedUnarchiver::decodeDouble(std::string_view key) const
{
    const PropertyList* found = value(key);
    if (!found)
        return 0.0;
    if (found->is(Type::Real))
        return found->doubleValue();
    if (found->is(Type::Integer)) {
        // An integer that cannot be had as a signed 64-bit number is taken from its unsigned
        // value, so large counts still convert, rounded to a double's precision.
        if (auto number = found->numberAs<std::int64_t>())
            return static_cast<double>(*number);
        return static_cast<double>(found->uint64Value());
    }
    fail("the value under " + describe(key) + " is not a number");
}

// For decoders that cannot work with NaN or infinity. The message names the class being read, so
// it needs an open frame, which the read of the value has already ensured.
template <class Real> Real KeyedUnarchiver::requireFinite(Real value, std::string_view key) const
{
    if (!std::isfinite(value))
        fail("the \"" + std::string(key) + "\" value of a record of class " + currentClassName()
            + " is not a finite number");
    return value;
}

float KeyedUnarchiver::decodeFiniteFloat(std::string_view key) const { return requireFinite(decodeFloat(key), key); }

double KeyedUnarchiver::decodeFiniteDouble(std::string_view key) const { return requireFinite(decodeDouble(key), key); }

float KeyedUnarchiver::decodeFloat(std::string_view key) const
{
    double number = decodeDouble(key);
    // Only finite numbers can be out of range: 1e39 fails, while infinity and NaN pass on to the
    // cast, which keeps them. decodeFiniteFloat refuses those too.
    if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max())
        fail("the value under " + describe(key) + " lies outside the range of a 32-bit real");
    return static_cast<float>(number);
}

// Nullopt means the key is absent; data of length zero is a value, and a value of another type
// fails.
std::optional<PropertyList::Data> KeyedUnarchiver::decodeBytes(std::string_view key) const
{
    const PropertyList* found = value(key);
    if (!found)
        return std::nullopt;
    if (!found->is(Type::Data))
        fail("the value under " + describe(key) + " is not data");
    return found->dataValue();
}

// Follows "$class" to the class record and takes its "$classname". The list of ancestors is not
// consulted, so a subclass needs a decoder under its own name.
std::string KeyedUnarchiver::classNameOf(const PropertyList& record) const
{
    const PropertyList* classReference = record.find("$class");
    if (!classReference)
        fail("a record names no class");
    const PropertyList& classRecord = object(uidOf(*classReference, "$class"));
    const PropertyList* name = classRecord.is(Type::Dictionary) ? classRecord.find("$classname") : nullptr;
    if (!name || !name->is(Type::String))
        fail("a class record has no class name");
    return name->stringValue();
}

Ref<Object> KeyedUnarchiver::decodeReference(std::uint64_t uid)
{
    // UID 0 is nil and never reaches a decoder.
    if (uid == 0)
        return nullptr;
    switch (m_states[uid]) {
    case State::Done:
        return m_decoded[uid];
    // Reached when an object refers back to one whose decoder is still running. That works only if
    // the decoder has already called registerDecoded; otherwise there is no object to hand out
    // yet.
    case State::Reading:
        if (m_decoded[uid])
            return m_decoded[uid];
        fail("object " + std::to_string(uid) + " refers back to itself before it exists");
    case State::NotRead:
        break;
    }
    // These checks come before the state changes, so a failure in them leaves the entry as not
    // read.
    const PropertyList& record = object(uid);
    if (!record.is(Type::Dictionary) || !record.find("$class"))
        fail("object " + std::to_string(uid) + " is not an archived object");
    std::string className = classNameOf(record);
    auto decoder = m_decoders.find(className);
    if (decoder == m_decoders.end())
        fail("no class \"" + className + "\" can be read");
    // Each level of nesting is a level of recursion here, so the limit keeps a deep archive from
    // exhausting the call stack.
    if (m_frames.size() >= kMaximumDepth)
        fail("objects nest more than " + std::to_string(kMaximumDepth) + " deep");

    m_states[uid] = State::Reading;
    m_frames.push_back({ uid, &record, std::move(className) });
    Ref<Object> result;
    {
        ScopeExit popFrame([this] { m_frames.pop_back(); });
        // When the decoder throws, the half-read object is dropped and the entry counts as not
        // read again, so a later reference starts afresh and does not get an incomplete object.
        // The frame is popped in either case.
        ScopeFailure forget([this, uid] {
            m_states[uid] = State::NotRead;
            m_decoded[uid] = nullptr;
        });
        result = decoder->second(*this);
    }
    // Objects inside the cycle may already hold the registered object, so a decoder must return
    // that same one, or the graph would contain two versions of it.
    if (m_decoded[uid] && m_decoded[uid] != result)
        fail("object " + std::to_string(uid) + " was replaced while it was read");
    m_decoded[uid] = result;
    m_states[uid] = State::Done;
    return result;
}

// Makes the object being decoded available to references back to it. A decoder calls this before
// reading any value that may lead back, as a child naming its parent does.
void KeyedUnarchiver::registerDecoded(Object* object)
{
    if (m_frames.empty())
        fail("an object is registered outside its decoding");
    m_decoded[m_frames.back().uid].reset(object);
}

// Null means nil, for a missing key as well as for UID 0. On a missing key the caller's uid is
// left untouched; otherwise it holds a checked table index.
const PropertyList* KeyedUnarchiver::resolveKey(std::string_view key, std::uint64_t* uid)
{
    const PropertyList* found = value(key);
    if (!found)
        return nullptr;
    *uid = uidOf(*found, key);
    return *uid == 0 ? nullptr : &object(*uid);
}

Ref<Object> KeyedUnarchiver::decodeObject(std::string_view key)
{
    std::uint64_t uid = 0;
    if (!resolveKey(key, &uid))
        return nullptr;
    return decodeReference(uid);
}

// Counts the keys of the form "$n" in the record and subtracts those already taken: with "$0",
// "$1" and "$2" present and one read, 2 remain. The comparison keeps the unsigned subtraction from
// wrapping below 0.
std::size_t KeyedUnarchiver::remainingUnkeyedCount() const
{
    const Frame& current = frame();
    std::size_t count = 0;
    for (const auto& entry : current.record->entries())
        count += isUnkeyedKey(entry.first) ? 1 : 0;
    return count > current.nextUnkeyed ? count - current.nextUnkeyed : 0;
}

// Lets a decoder check a count stored in the record before it loops or reserves memory by it. The
// count may be smaller than what remains, but not larger.
void KeyedUnarchiver::requireUnkeyedCount(std::int64_t count, std::string_view what) const
{
    // Tested first, since -1 converted to unsigned would become a huge number and be reported as a
    // wrong claim.
    if (count < 0)
        fail("the number of " + std::string(what) + " is negative");
    if (static_cast<std::uint64_t>(count) > remainingUnkeyedCount())
        fail("the record of " + frame().className + " claims " + std::to_string(count) + " " + std::string(what)
            + " but holds fewer");
}

Ref<Object> KeyedUnarchiver::decodeObject()
{
    if (m_frames.empty())
        fail("values are read only while an object is decoded");
    std::string key = "$" + std::to_string(m_frames.back().nextUnkeyed);
    const PropertyList* found = value(key);
    // Unlike a keyed read, where absence means nil, running out of unkeyed values is an error; a
    // nil among them is a reference to UID 0.
    if (!found)
        fail("the record of " + frame().className + " has no unkeyed value " + key);
    // Advanced while this record's frame is on top; the object decoded next pushes its own frame
    // with its own counter.
    ++m_frames.back().nextUnkeyed;
    return decodeReference(uidOf(*found, key));
}

// Accepts both forms of a string: a plain table entry, or a record of class NSString or
// NSMutableString with its text under "NS.string". Anything else gives nullopt, and the callers
// decide how to report it.
std::optional<std::string> KeyedUnarchiver::stringAt(std::uint64_t uid)
{
    const PropertyList& entry = object(uid);
    if (entry.is(Type::String))
        return entry.stringValue();
    if (entry.is(Type::Dictionary) && entry.find("$class")) {
        std::string className = classNameOf(entry);
        const PropertyList* text = entry.find("NS.string");
        if ((className == "NSString" || className == "NSMutableString") && text && text->is(Type::String))
            return text->stringValue();
    }
    return std::nullopt;
}

std::optional<std::string> KeyedUnarchiver::decodeString(std::string_view key)
{
    std::uint64_t uid = 0;
    if (!resolveKey(key, &uid))
        return std::nullopt;
    auto text = stringAt(uid);
    if (!text)
        fail("the object under " + describe(key) + " is not a string");
    return text;
}

std::optional<PropertyList> KeyedUnarchiver::decodeValue(std::string_view key)
{
    std::uint64_t uid = 0;
    const PropertyList* entry = resolveKey(key, &uid);
    if (!entry)
        return std::nullopt;
    // Tried before the type check, because a string stored as a record is a dictionary and would
    // otherwise be refused.
    if (auto text = stringAt(uid))
        return PropertyList(*text);
    if (entry->is(Type::Dictionary) || entry->is(Type::Array) || entry->is(Type::Uid))
        fail("the object under " + describe(key) + " is not a plain value");
    return *entry;
}

// Nil and a missing key both give an empty vector. The array itself is not cached: two references
// to one array give two vectors, though their elements are the same shared objects.
std::vector<Ref<Object>> KeyedUnarchiver::decodeArray(std::string_view key)
{
    std::uint64_t uid = 0;
    const PropertyList* entry = resolveKey(key, &uid);
    if (!entry)
        return {};
    const PropertyList* elements
        = entry->is(Type::Dictionary) && entry->find("$class") ? entry->find("NS.objects") : nullptr;
    if (!elements || !elements->is(Type::Array))
        fail("the object under " + describe(key) + " is not an array");
    // Checked as well as the shape, because a record of another class may also keep its elements
    // under "NS.objects".
    std::string className = classNameOf(*entry);
    if (className != "NSArray" && className != "NSMutableArray")
        fail("the object under " + describe(key) + " is of class \"" + className + "\", not an array");
    std::vector<Ref<Object>> result;
    result.reserve(elements->count());
    // An element with UID 0 becomes a null entry, so callers must be ready for nulls and positions
    // are kept.
    for (const PropertyList& element : elements->elements())
        result.push_back(decodeReference(uidOf(element, key)));
    return result;
}

std::optional<std::string> KeyedUnarchiver::decodeURL(std::string_view key)
{
    std::uint64_t uid = 0;
    const PropertyList* entry = resolveKey(key, &uid);
    if (!entry)
        return std::nullopt;
    if (!entry->is(Type::Dictionary) || !entry->find("$class") || classNameOf(*entry) != "NSURL")
        fail("the object under " + describe(key) + " is not a URL");
    // A missing base and a nil base are both accepted; a real one is refused, since the returned
    // text alone would lose part of the address.
    const PropertyList* base = entry->find("NS.base");
    if (base && uidOf(*base, "NS.base") != 0)
        fail("the URL under " + describe(key) + " has a base, which is not supported");
    const PropertyList* relative = entry->find("NS.relative");
    if (!relative)
        fail("the URL under " + describe(key) + " has no text");
    auto text = stringAt(uidOf(*relative, "NS.relative"));
    if (!text)
        fail("the URL under " + describe(key) + " has no text");
    return text;
}

} // namespace foundation
