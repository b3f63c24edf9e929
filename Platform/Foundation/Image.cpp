/*
 * Wraps encoded image bytes in a shared object and moves them unchanged to and from a keyed
 * archive under one key; nothing here checks or decodes them.
 */
#include "Foundation/Image.h"

#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"

namespace foundation {

Image::Image(std::vector<std::uint8_t> data)
    : m_data(std::move(data))
{
}

Ref<Image> Image::createWithData(std::vector<std::uint8_t> data) { return Ref<Image>(new Image(std::move(data))); }

} // namespace foundation

namespace foundation {

std::vector<std::string> Image::archiveClassNames() const { return { "LoopImage", "NSObject" }; }

void Image::encodeWithCoder(KeyedArchiver& coder) const { coder.encodeBytes("png", data().data(), data().size()); }

Ref<Object> Image::decodeWithCoder(KeyedUnarchiver& coder)
{
    // A record without the key gives an image with no bytes, not a failure.
    return createWithData(coder.decodeBytes("png").value_or(std::vector<std::uint8_t> {}));
}

} // namespace foundation
