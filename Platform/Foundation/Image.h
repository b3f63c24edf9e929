#pragma once
// An image as its encoded bytes (PNG), shared and immutable. The user
// interface decodes it; the model only keeps and stores it.
#include <cstdint>
#include <vector>

#include "Foundation/Coding.h"
#include "Foundation/Object.h"
#include "Foundation/Ref.h"

namespace foundation {

class KeyedUnarchiver;

class Image : public Object, public Coding {
public:
    // Its record in a keyed archive; decodeWithCoder is the decode function of its class name.
    std::vector<std::string> archiveClassNames() const override;
    void encodeWithCoder(KeyedArchiver& coder) const override;
    static Ref<Object> decodeWithCoder(KeyedUnarchiver& coder);

    static Ref<Image> createWithData(std::vector<std::uint8_t> data);

    const std::vector<std::uint8_t>& data() const noexcept { return m_data; }

private:
    explicit Image(std::vector<std::uint8_t> data);

    std::vector<std::uint8_t> m_data;
};

} // namespace foundation
