// Feeds arbitrary bytes to the keyed-archive reader with a class that reads
// every kind of value, references, unkeyed lists, arrays and URLs. Whatever it
// accepts must archive again and read back to the same shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Foundation/Coding.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"

using foundation::Coding;
using foundation::KeyedArchiveError;
using foundation::KeyedArchiver;
using foundation::KeyedUnarchiver;
using foundation::Object;
using foundation::PropertyList;
using foundation::Ref;

namespace {

class Node;
// Every node read from one input; nodes point at each other without owning, so
// cycles in the input leave nothing behind once this is cleared.
std::vector<Ref<Node>> g_arena;

class Node : public Object, public Coding {
public:
    std::string name;
    std::int32_t number = 0;
    double real = 0;
    bool flag = false;
    std::vector<Node*> children;
    std::vector<Node*> array;
    Node* peer = nullptr;
    std::string url;

    std::vector<std::string> archiveClassNames() const override { return { "Node", "NSObject" }; }
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeString("name", name);
        coder.encodeInt32("number", number);
        coder.encodeDouble("real", real);
        coder.encodeBool("flag", flag);
        coder.encodeObject("peer", peer);
        coder.encodeURL("url", url);
        coder.encodeArray("array", std::vector<const Coding*>(array.begin(), array.end()));
        coder.encodeInt32("count", static_cast<std::int32_t>(children.size()));
        for (const Node* child : children)
            coder.encodeObject(child);
    }

    static Ref<Object> decode(KeyedUnarchiver& coder)
    {
        Ref<Node> node(new Node);
        g_arena.push_back(node);
        coder.registerDecoded(node.get());
        node->name = coder.decodeString("name").value_or("");
        node->number = coder.decodeInt32("number");
        node->real = coder.decodeDouble("real");
        node->flag = coder.decodeBool("flag");
        coder.decodeFloat("single");
        coder.decodeBytes("bytes");
        coder.decodeValue("value");
        node->url = coder.decodeURL("url").value_or("");
        for (const auto& element : coder.decodeArray("array")) {
            if (auto* typed = dynamic_cast<Node*>(element.get()))
                node->array.push_back(typed);
        }
        std::int32_t count = coder.decodeInt32("count");
        coder.requireUnkeyedCount(count, "children");
        for (std::int32_t i = 0; i < count; ++i) {
            if (auto child = coder.decodeObjectOfClass<Node>())
                node->children.push_back(child.get());
        }
        node->peer = coder.decodeObjectOfClass<Node>("peer").get();
        return node;
    }
};

Ref<Node> read(const void* data, std::size_t size)
{
    KeyedUnarchiver unarchiver = KeyedUnarchiver::fromData(data, size);
    unarchiver.setDecoder("Node", &Node::decode);
    return unarchiver.decodeRootOfClass<Node>();
}

void check(const std::uint8_t* data, std::size_t size)
{
    Ref<Node> root;
    try {
        root = read(data, size);
    } catch (const KeyedArchiveError&) {
        return;
    }
    if (!root)
        return;
    try {
        auto bytes = KeyedArchiver::archivedData(*root);
        Ref<Node> again = read(bytes.data(), bytes.size());
        if (!again || again->name != root->name || again->number != root->number
            || again->children.size() != root->children.size() || again->array.size() != root->array.size())
            std::abort();
    } catch (const foundation::Exception&) {
        // Text that the writer cannot carry (a NUL, bad UTF-8) is refused cleanly.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 256 * 1024)
        return 0;
    check(data, size);
    g_arena.clear();
    return 0;
}
