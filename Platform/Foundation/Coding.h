#pragma once
// An object that writes itself into a keyed archive. Reading is done by the
// decode function registered for its class name with the unarchiver.
#include <string>
#include <vector>

namespace foundation {

class KeyedArchiver;

class Coding {
public:
    virtual ~Coding() = default;

    // The class name first, then each ancestor up to the root class.
    virtual std::vector<std::string> archiveClassNames() const = 0;
    // Version recorded with the class; 0 is the default and is not written.
    virtual int archiveClassVersion() const { return 0; }
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

} // namespace foundation
