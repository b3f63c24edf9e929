/*
 * Decodes a PNG held in memory with libpng and returns header fields, RGBA pixels and the number
 * of bytes consumed. A Reader feeds libpng, and errors come back to decode through a long jump.
 */
#include "QIV/Tests/DecodedPng.h"

#include <csetjmp>
#include <cstring>
#include <png.h>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    // position never exceeds size, so the subtraction cannot wrap: with size 10 and position 8, a
    // request for 4 bytes fails.
    if (count > reader->size - reader->position)
        png_error(png, "read past the end of the data");
    std::memcpy(out, reader->data + reader->position, count);
    reader->position += count;
}

// Stores the message in the result's error string, then jumps to the setjmp in decode, because
// libpng error handlers must not return.
void recordError(png_structp png, png_const_charp message)
{
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) { }

} // namespace

DecodedPng DecodedPng::decode(const uint8_t* data, size_t size)
{
    DecodedPng result;
    Reader reader { data, size, 0 };
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &result.error, recordError, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    png_infop endInfo = info ? png_create_info_struct(png) : nullptr;
    if (!endInfo) {
        png_destroy_read_struct(&png, &info, &endInfo);
        result.error = "libpng could not start";
        return result;
    }
    // Declared before setjmp so that a jump back does not bypass its destructor.
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &endInfo);
        result.ok = false;
        return result;
    }
    png_set_read_fn(png, &reader, readFromMemory);
    png_read_info(png, info);
    result.width = png_get_image_width(png, info);
    result.height = png_get_image_height(png, info);
    result.bitDepth = png_get_bit_depth(png, info);
    result.colorType = png_get_color_type(png, info);

    // The header fields are already saved, so these conversions affect only the pixels. They
    // produce 8-bit RGBA for every colour type, with opaque alpha where none exists; the four
    // bytes per pixel below depend on that.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    result.rgba.resize(size_t(result.width) * result.height * 4);
    rows.resize(result.height);
    for (uint32_t y = 0; y < result.height; ++y)
        rows[y] = result.rgba.data() + size_t(y) * result.width * 4;
    png_read_image(png, rows.data());
    // Reads on to IEND, so bytesRead also covers the chunks after the pixels.
    png_read_end(png, endInfo);
    result.bytesRead = reader.position;
    result.ok = true;
    png_destroy_read_struct(&png, &info, &endInfo);
    return result;
}
