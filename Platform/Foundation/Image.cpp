#include "Foundation/Image.h"

namespace foundation {

Image::Image(std::vector<std::uint8_t> data)
    : m_data(std::move(data))
{
}

Ref<Image> Image::createWithData(std::vector<std::uint8_t> data) { return Ref<Image>(new Image(std::move(data))); }

} // namespace foundation
