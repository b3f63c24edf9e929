#pragma once
// Reads an object graph from a keyed archive (binary or XML property list).
//
// Each class name is decoded by a function registered with setDecoder. A decode
// function creates its object, hands it to registerDecoded before it reads
// references that may lead back to it, and then reads its values; a reference
// back to an object still being read resolves to that object. Every object is
// made once, however many references it has.
//
// Archives come from outside: anything malformed (a bad UID, a record of the
// wrong kind, an unknown class, a value of the wrong type, a cycle through an
// object not yet created, nesting deeper than kMaximumDepth) raises
// KeyedArchiveError and never crashes. Absent values read as 0, NO or nil.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/CodingContext.h"
#include "Foundation/Exception.h"
#include "Foundation/Object.h"
#include "Foundation/PropertyList.h"
#include "Foundation/Ref.h"

namespace foundation {

class KeyedArchiveError : public Exception {
public:
    static constexpr const char* kName = "NSInvalidUnarchiveOperationException";
    explicit KeyedArchiveError(std::string reason)
        : Exception(kName, std::move(reason))
    {
    }
};

class KeyedUnarchiver {
public:
    using Decoder = std::function<Ref<Object>(KeyedUnarchiver&)>;

    static constexpr std::size_t kMaximumDepth = 256;

    // Checks the top structure; raises KeyedArchiveError when it is not a keyed archive.
    explicit KeyedUnarchiver(PropertyList archive);
    static KeyedUnarchiver fromData(const void* bytes, std::size_t size);

    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;
    // Moving keeps the archive's heap storage, to which the table pointer refers.
    KeyedUnarchiver(KeyedUnarchiver&&) = default;

    void setDecoder(std::string className, Decoder decoder);
    // What the decode functions find in context() for the length of this archive; not owned.
    void setContext(CodingContext* context) { m_context = context; }
    CodingContext* context() const { return m_context; }

    // The object under the top key "root".
    Ref<Object> decodeRoot();
    template <class T> Ref<T> decodeRootOfClass() { return checkedClass<T>(decodeRoot(), "root"); }

    bool allowsKeyedCoding() const { return true; }
    // The version recorded with the first class record of that name, if any.
    std::optional<std::int32_t> classVersion(std::string_view className) const;
    // The class name of the record being read.
    const std::string& currentClassName() const;

    bool containsValueForKey(std::string_view key) const;
    std::int32_t decodeInt32(std::string_view key) const;
    std::int64_t decodeInt(std::string_view key) const;
    bool decodeBool(std::string_view key) const;
    float decodeFloat(std::string_view key) const;
    double decodeDouble(std::string_view key) const;
    // Reals that positions, durations and levels are made of: NaN or infinity would flow
    // into every value computed from them, so a record holding one is refused.
    float decodeFiniteFloat(std::string_view key) const;
    double decodeFiniteDouble(std::string_view key) const;
    std::optional<PropertyList::Data> decodeBytes(std::string_view key) const;

    Ref<Object> decodeObject(std::string_view key);
    template <class T> Ref<T> decodeObjectOfClass(std::string_view key)
    {
        return checkedClass<T>(decodeObject(key), key);
    }
    // The next unkeyed object of the record ("$0", "$1", ...).
    Ref<Object> decodeObject();
    template <class T> Ref<T> decodeObjectOfClass() { return checkedClass<T>(decodeObject(), "an unkeyed value"); }
    // Unkeyed values left in the record after those already read.
    std::size_t remainingUnkeyedCount() const;
    // Raises KeyedArchiveError unless count unkeyed values are left; a list's count
    // in a file never drives a loop past the values actually present.
    void requireUnkeyedCount(std::int64_t count, std::string_view what) const;

    std::optional<std::string> decodeString(std::string_view key);
    // A plain value of the table (string, number, boolean, date or data).
    std::optional<PropertyList> decodeValue(std::string_view key);
    std::vector<Ref<Object>> decodeArray(std::string_view key);
    std::optional<std::string> decodeURL(std::string_view key);

    void registerDecoded(Object* object);

    // A decoded object that must be there and of class T; what names it in the refusal.
    template <class T> static Ref<T> requireClass(const Ref<Object>& object, std::string_view what)
    {
        if (!object)
            fail("a " + std::string(what) + " is missing");
        Ref<T> typed = object.template cast<T>();
        if (!typed)
            fail("an object in place of a " + std::string(what) + " is of the wrong class");
        return typed;
    }

    [[noreturn]] static void fail(const std::string& reason);

private:
    enum class State : std::uint8_t { NotRead, Reading, Done };
    struct Frame {
        std::uint64_t uid;
        const PropertyList* record;
        std::string className;
        std::uint64_t nextUnkeyed = 0;
        bool registered = false;
    };

    template <class T> static Ref<T> checkedClass(const Ref<Object>& object, std::string_view where)
    {
        if (!object)
            return nullptr;
        Ref<T> typed = object.template cast<T>();
        if (!typed)
            fail("the object under " + describe(where) + " is of the wrong class");
        return typed;
    }
    static std::string describe(std::string_view key);

    const Frame& frame() const;
    const PropertyList* value(std::string_view key) const;
    std::uint64_t uidOf(const PropertyList& value, std::string_view key) const;
    const PropertyList& object(std::uint64_t uid) const;
    std::string classNameOf(const PropertyList& record) const;
    const PropertyList* resolveKey(std::string_view key, std::uint64_t* uid);
    Ref<Object> decodeReference(std::uint64_t uid);
    std::optional<std::string> stringAt(std::uint64_t uid);

    template <class Real> Real requireFinite(Real value, std::string_view key) const;

    CodingContext* m_context = nullptr;
    PropertyList m_archive;
    const std::vector<PropertyList>* m_objects = nullptr;
    std::uint64_t m_root = 0;
    std::map<std::string, Decoder, std::less<>> m_decoders;
    std::map<std::string, std::int32_t, std::less<>> m_classVersions;
    std::vector<State> m_states;
    std::vector<Ref<Object>> m_decoded;
    std::vector<Frame> m_frames;
};

} // namespace foundation
