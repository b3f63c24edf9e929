/*
 * Tests that object graphs survive a trip through KeyedArchiver and KeyedUnarchiver, and that
 * damaged archives are refused with a KeyedArchiveError. Node supplies both halves:
 * encodeWithCoder() writes it, and decode(), registered by class name in reader(), builds it
 * again. roundTrip() joins the two for sound graphs, while expectRefused() takes an archive edited
 * as a property list, writes it as bytes and reads it. Keys and the order of unkeyed values must
 * agree between the two halves of Node.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Foundation/Coding.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/PropertyListSerialization.h"

using foundation::Coding;
using foundation::KeyedArchiveError;
using foundation::KeyedArchiver;
using foundation::KeyedUnarchiver;
using foundation::Object;
using foundation::PropertyList;
using foundation::PropertyListSerialization;
using foundation::Ref;
using Format = PropertyListSerialization::Format;

namespace {

// A node of a small graph: scalar values, a list of children written unkeyed,
// and a reference to any other node (which may close a cycle).
class Node : public Object, public Coding {
public:
    std::string name;
    std::int32_t number = 0;
    double real = 0;
    float single = 0;
    bool flag = false;
    std::vector<std::uint8_t> bytes;
    std::vector<Ref<Node>> children;
    // Does not own its target, so a graph built by hand may contain cycles through it without
    // leaking.
    Node* peer = nullptr;
    // Set when decoding: it owns the object that `peer` points to, so a cycle in a decoded graph
    // has to be broken by hand.
    Ref<Node> keptPeer;

    // The most derived name comes first; it is the one the reader uses to find a decoder.
    std::vector<std::string> archiveClassNames() const override { return { "Node", "NSObject" }; }
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeString("name", name);
        coder.encodeInt32("number", number);
        coder.encodeDouble("real", real);
        coder.encodeFloat("single", single);
        coder.encodeBool("flag", flag);
        coder.encodeBytes("bytes", bytes.data(), bytes.size());
        coder.encodeObject("peer", peer);
        // The children are written without keys, so their number has to be stored for the reader
        // to know when to stop.
        coder.encodeInt32("number of children", static_cast<std::int32_t>(children.size()));
        for (const auto& child : children)
            coder.encodeObject(child.get());
    }

    static Ref<Object> decode(KeyedUnarchiver& coder)
    {
        Ref<Node> node(new Node);
        // Must come before any reference is followed. If the peer leads back to this node, the
        // reader can then hand out the node under construction instead of entering it again.
        coder.registerDecoded(node.get());
        node->name = coder.decodeString("name").value_or("");
        node->number = coder.decodeInt32("number");
        node->real = coder.decodeDouble("real");
        node->single = coder.decodeFloat("single");
        node->flag = coder.decodeBool("flag");
        node->bytes = coder.decodeBytes("bytes").value_or(PropertyList::Data {});
        node->keptPeer = coder.decodeObjectOfClass<Node>("peer");
        node->peer = node->keptPeer.get();
        std::int32_t count = coder.decodeInt32("number of children");
        // The count comes from the archive and cannot be relied on. A negative one, or one larger
        // than the unkeyed values present, is refused here before the loop starts.
        coder.requireUnkeyedCount(count, "children");
        // Each call without a key takes the next unkeyed value, so the children come back in the
        // order they were written.
        for (std::int32_t i = 0; i < count; ++i)
            node->children.push_back(coder.decodeObjectOfClass<Node>());
        return node;
    }
};

// Has the same contents as Node but its own class name and a version, to show what the archive
// records about a class.
class Versioned : public Node {
public:
    std::vector<std::string> archiveClassNames() const override { return { "Versioned", "Node", "NSObject" }; }
    int archiveClassVersion() const override { return 11; }
};

// Not a Node, so an archive that names this class decodes without trouble and then fails the check
// of the expected type.
class Other : public Object { };

KeyedUnarchiver reader(const std::vector<std::uint8_t>& bytes)
{
    KeyedUnarchiver unarchiver = KeyedUnarchiver::fromData(bytes.data(), bytes.size());
    unarchiver.setDecoder("Node", &Node::decode);
    // Versioned objects are read as plain Nodes, since they add no values of their own.
    unarchiver.setDecoder("Versioned", &Node::decode);
    unarchiver.setDecoder("Other", [](KeyedUnarchiver&) { return Ref<Object>(new Other); });
    return unarchiver;
}

Ref<Node> roundTrip(const Node& root, Format format = Format::Binary)
{
    return reader(KeyedArchiver::archivedData(root, format)).decodeRootOfClass<Node>();
}

std::vector<std::uint8_t> bytesOf(const PropertyList& archive)
{
    return PropertyListSerialization::write(archive, Format::Binary);
}

// Passes when reading fails with a KeyedArchiveError whose reason contains the text. An exception
// of another type is not caught here and fails the test.
void expectRefused(const PropertyList& archive, const std::string& expectedText)
{
    try {
        // The edited archive goes through its binary form first, so it is read the way a file
        // would be.
        reader(bytesOf(archive)).decodeRootOfClass<Node>();
        ADD_FAILURE() << "accepted, expected: " << expectedText;
    } catch (const KeyedArchiveError& error) {
        EXPECT_EQ(error.name(), "NSInvalidUnarchiveOperationException");
        EXPECT_NE(error.reason().find(expectedText), std::string::npos) << error.reason();
    }
}

} // namespace

TEST(KeyedArchiver, ValuesOfEveryKindSurviveBothForms)
{
    Node root;
    root.name = "Grüße";
    // The extreme value shows that the sign and all 32 bits survive. Neither -0.1 nor 0.3f is
    // exact in binary, so the XML form must write enough digits to restore the identical number.
    root.number = INT32_MIN;
    root.real = -0.1;
    root.single = 0.3f;
    root.flag = true;
    root.bytes = { 0, 1, 0xFF };
    for (Format format : { Format::Binary, Format::XML }) {
        Ref<Node> read = roundTrip(root, format);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->name, root.name);
        EXPECT_EQ(read->number, root.number);
        EXPECT_EQ(read->real, root.real);
        EXPECT_EQ(read->single, root.single);
        EXPECT_TRUE(read->flag);
        EXPECT_EQ(read->bytes, root.bytes);
        // A null peer is written as well and comes back as null, not as an error.
        EXPECT_EQ(read->peer, nullptr);
    }
}

TEST(KeyedArchiver, WritesTheWellKnownStructure)
{
    Versioned root;
    root.name = "top";
    Ref<Node> child(new Node);
    root.children = { child, child };
    PropertyList archive = KeyedArchiver::archivedPropertyList(root);
    EXPECT_EQ(archive.valueForKey("$archiver").stringValue(), "NSKeyedArchiver");
    EXPECT_EQ(archive.valueForKey("$version").int64Value(), 100000);
    const auto& objects = archive.valueForKey("$objects").elements();
    // Entry 0 stands for nil, so references to real objects begin after it.
    EXPECT_EQ(objects.at(0).stringValue(), "$null");
    // References are indexes into $objects: $top names the root's record, and that record's $class
    // leads to the class record.
    const PropertyList& record = objects.at(archive.valueForKey("$top").valueForKey("root").uidValue());
    const PropertyList& classRecord = objects.at(record.valueForKey("$class").uidValue());
    EXPECT_EQ(classRecord.valueForKey("$classname").stringValue(), "Versioned");
    EXPECT_EQ(classRecord.valueForKey("$classes"), PropertyList::array({ "Versioned", "Node", "NSObject" }));
    EXPECT_EQ(classRecord.valueForKey("$classversion").int32Value(), 11);
    // The same child twice: one record, two references under the generated keys.
    EXPECT_EQ(record.valueForKey("$0"), record.valueForKey("$1"));
    // Strings are stored in the table too, so the record holds a reference and not the text.
    EXPECT_EQ(objects.at(record.valueForKey("name").uidValue()).stringValue(), "top");

    KeyedUnarchiver unarchiver = reader(bytesOf(archive));
    EXPECT_EQ(unarchiver.classVersion("Versioned"), 11);
    // Node sets no version of its own, and the reader reports that as no value instead of 0.
    EXPECT_EQ(unarchiver.classVersion("Node"), std::nullopt);
}

TEST(KeyedArchiver, SharedObjectsAreReadOnceAndCyclesResolveToTheObjectBeingRead)
{
    Ref<Node> root(new Node);
    Ref<Node> shared(new Node);
    shared->name = "shared";
    // Gives a cycle of two nodes: the root refers to `shared`, and `shared` to the root.
    shared->peer = root.get(); // back to the root, which is still being read
    root->children = { shared, shared };
    root->peer = shared.get();
    Ref<Node> self(new Node);
    // The shortest cycle, a node that is its own peer.
    self->peer = self.get();
    root->children.push_back(self);

    Ref<Node> read = roundTrip(*root);
    ASSERT_EQ(read->children.size(), 3u);
    // Compares identity, not contents: two references to one record must give one object.
    EXPECT_EQ(read->children[0], read->children[1]);
    EXPECT_EQ(read->peer, read->children[0].get());
    // The root was unfinished when this reference was read, and still it is the same object that
    // the caller receives.
    EXPECT_EQ(read->children[0]->peer, read.get());
    EXPECT_EQ(read->children[2]->peer, read->children[2].get());
    // Break the cycles so the test leaks nothing.
    read->children[0]->keptPeer = nullptr;
    // This node owned itself through keptPeer, as the root and the shared child owned each other.
    read->children[2]->keptPeer = nullptr;
}

TEST(KeyedArchiver, SameGraphGivesSameBytes)
{
    Node root;
    root.name = "a";
    // The children differ just in their number, so records written in a changing order would give
    // different bytes.
    for (int i = 0; i < 3; ++i) {
        Ref<Node> child(new Node);
        child->name = "child";
        child->number = i;
        root.children.push_back(child);
    }
    EXPECT_EQ(KeyedArchiver::archivedData(root), KeyedArchiver::archivedData(root));
}

TEST(KeyedArchiver, ReadsArraysURLsPlainValuesAndObjectStrings)
{
    class Holder : public Object, public Coding {
    public:
        std::vector<Ref<Node>> nodes;
        std::vector<std::string> archiveClassNames() const override { return { "Holder", "NSObject" }; }
        void encodeWithCoder(KeyedArchiver& coder) const override
        {
            // Takes exactly two nodes, so `nodes` has to be filled before the holder is archived.
            coder.encodeArray("nodes", { nodes[0].get(), nodes[1].get() });
            coder.encodeURL("url", "file:///tmp/a%20b.aif");
            coder.encodeURL("no url", std::nullopt);
            coder.encodeValue("preset", PropertyList(7));
            coder.encodeValue("text preset", PropertyList("Warm"));
            // Writes a nil string under its key, as opposed to "absent", which is not written at
            // all; both are read as no value.
            coder.encodeString("nil", std::nullopt);
        }
    };
    Holder holder;
    holder.nodes = { Ref<Node>(new Node), Ref<Node>(new Node) };
    holder.nodes[1]->name = "second";

    auto bytes = KeyedArchiver::archivedData(holder);
    KeyedUnarchiver unarchiver = reader(bytes);
    // Shows that the decoder ran. Without it the test would pass even if none of the expectations
    // inside were reached.
    bool checked = false;
    unarchiver.setDecoder("Holder", [&](KeyedUnarchiver& coder) {
        auto nodes = coder.decodeArray("nodes");
        EXPECT_EQ(nodes.size(), 2u);
        // The cast to a reference throws if the element is not a Node, so a wrong type cannot go
        // unnoticed.
        EXPECT_EQ(dynamic_cast<Node&>(*nodes.at(1)).name, "second");
        EXPECT_EQ(coder.decodeURL("url"), "file:///tmp/a%20b.aif");
        EXPECT_EQ(coder.decodeURL("no url"), std::nullopt);
        EXPECT_EQ(coder.decodeValue("preset"), PropertyList(7));
        EXPECT_EQ(coder.decodeValue("text preset"), PropertyList("Warm"));
        EXPECT_EQ(coder.decodeString("nil"), std::nullopt);
        EXPECT_FALSE(coder.containsValueForKey("absent"));
        // A missing key is no error: numbers read as 0 and strings as no value.
        EXPECT_EQ(coder.decodeInt32("absent"), 0);
        EXPECT_EQ(coder.decodeString("absent"), std::nullopt);
        // A key that is present with the wrong type is an error: "preset" holds a plain 7, and
        // "nodes" an array.
        EXPECT_THROW(coder.decodeURL("preset"), KeyedArchiveError);
        EXPECT_THROW(coder.decodeString("nodes"), KeyedArchiveError);
        checked = true;
        // A decoder may return an object of another class; decodeRoot(), unlike
        // decodeRootOfClass(), asks for no particular one.
        return Ref<Object>(new Other);
    });
    unarchiver.decodeRoot();
    EXPECT_TRUE(checked);
}

TEST(KeyedArchiver, HostileArchivesGiveClearErrors)
{
    Node root;
    root.name = "root";
    root.children = { Ref<Node>(new Node) };
    // Each case below starts from a copy of this valid archive and spoils one thing, so an error
    // can be traced to that change.
    const PropertyList good = KeyedArchiver::archivedPropertyList(root);
    const std::uint64_t rootUID = good.valueForKey("$top").valueForKey("root").uidValue();

    auto withRoot = [&](const std::function<void(PropertyList&)>& change) {
        PropertyList archive = good;
        // A reference into the copy, so the change alters the archive that is returned.
        PropertyList& record = archive.find("$objects")->elements().at(rootUID);
        change(record);
        return archive;
    };
    // For damage to the table as a whole or to class records, which cannot be reached through the
    // root's record.
    auto withObjects = [&](const std::function<void(std::vector<PropertyList>&)>& change) {
        PropertyList archive = good;
        change(archive.find("$objects")->elements());
        return archive;
    };

    const struct {
        const char* label;
        PropertyList archive;
        // A part of the error's reason, enough to show that the right check refused the archive
        // and not an earlier one.
        const char* expected;
    } cases[] = {
        { "UID past the table", withRoot([](PropertyList& r) { r.set("peer", PropertyList::uid(9999)); }),
            "points past the table" },
        { "number where a reference belongs", withRoot([](PropertyList& r) { r.set("peer", 3); }),
            "is not an object reference" },
        { "count beyond the unkeyed values", withRoot([](PropertyList& r) { r.set("number of children", 1000000); }),
            "holds fewer" },
        { "negative count", withRoot([](PropertyList& r) { r.set("number of children", -1); }), "negative" },
        { "string where a number belongs", withRoot([](PropertyList& r) { r.set("number", "x"); }),
            "not a whole number" },
        { "integer beyond 32 bits", withRoot([](PropertyList& r) { r.set("number", std::int64_t(1) << 40); }),
            "does not fit 32 bits" },
        { "real beyond a float", withRoot([](PropertyList& r) { r.set("single", 1e300); }), "32-bit real" },
        { "bytes of the wrong type", withRoot([](PropertyList& r) { r.set("bytes", 5); }), "not data" },
        { "unknown class", withObjects([](std::vector<PropertyList>& o) {
             // Renames each class record instead of looking one up by its index, so the case does
             // not depend on the order of the table.
             for (auto& entry : o) {
                 if (entry.is(PropertyList::Type::Dictionary) && entry.find("$classname"))
                     entry.set("$classname", "Mystery");
             }
         }),
            "no class \"Mystery\"" },
        { "wrong class", withObjects([](std::vector<PropertyList>& o) {
             // "Other" has a decoder in reader(), so the name is known and the refusal must come
             // from the check against Node.
             for (auto& entry : o) {
                 if (entry.is(PropertyList::Type::Dictionary) && entry.find("$classname"))
                     entry.set("$classname", "Other");
             }
         }),
            "wrong class" },
        { "string in place of a record", withRoot([](PropertyList& r) { r.set("peer", r.valueForKey("name")); }),
            "is not an archived object" },
        { "nil table", withObjects([](std::vector<PropertyList>& o) { o.clear(); }), "no table of objects" },
    };
    for (const auto& c : cases) {
        // Adds the label to a failure's output, since all cases report from the same lines.
        SCOPED_TRACE(c.label);
        expectRefused(c.archive, c.expected);
    }
}

TEST(KeyedArchiver, RefusesMalformedTopsCyclesBeforeCreationAndDeepNesting)
{
    // In turn: text that cannot be parsed, a list whose top is an array, and a dictionary with a
    // table but no $top. All three are refused when the reader is made, before any decoder is
    // called.
    for (const char* text : { "not a property list", "<plist><array/></plist>",
             "<plist><dict><key>$objects</key><array><string>$null</string></array></dict></plist>" }) {
        SCOPED_TRACE(text);
        EXPECT_THROW(KeyedUnarchiver::fromData(text, std::strlen(text)), KeyedArchiveError);
    }

    // A decoder that follows a reference before it registers its object meets itself.
    Ref<Node> self(new Node);
    self->peer = self.get();
    auto bytes = KeyedArchiver::archivedData(*self);
    self->peer = nullptr;
    KeyedUnarchiver late = reader(bytes);
    // Replaces the decoder set by reader(). It follows "peer" at once without registering
    // anything, so the root is asked for again while it has no object to give. This must end in an
    // error and not in endless recursion.
    late.setDecoder("Node", [](KeyedUnarchiver& coder) { return coder.decodeObject("peer"); });
    try {
        late.decodeRoot();
        ADD_FAILURE() << "a cycle through an object not yet made was accepted";
    } catch (const KeyedArchiveError& error) {
        EXPECT_NE(error.reason().find("refers back to itself"), std::string::npos) << error.reason();
    }

    Ref<Node> top(new Node);
    // Stays valid without owning, since each node is held by its parent's list and the first by
    // `top`.
    Node* last = top.get();
    // Every child sits inside its parent's decoding, so the chain is deeper than the limit by a
    // few levels. The reader has to stop with an error before the recursion uses up the stack.
    for (std::size_t i = 0; i < KeyedUnarchiver::kMaximumDepth + 5; ++i) {
        Ref<Node> child(new Node);
        last->children.push_back(child);
        last = child.get();
    }
    EXPECT_THROW(reader(KeyedArchiver::archivedData(*top)).decodeRoot(), KeyedArchiveError);
}
