// Draws the effect editors' images and writes them as PNG files together with the library's
// generated sources, or composes a contact sheet of all of them.

#include "ContactSheet.h"
#include "ImageInventory.h"
#include "OutputFile.h"
#include "PngEncoder.h"
#include "SkinPainter.h"
#include "SourceWriter.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

using namespace qivart;

namespace {

// Returns the exit code as well, so main can print the help and leave in one statement.
int usage()
{
    std::fprintf(stderr,
        "usage: qiv-image-generator OUTPUT_DIR\n"
        "         writes OUTPUT_DIR/images/*.png and the table sources into OUTPUT_DIR\n"
        "       qiv-image-generator --contact-sheet FILE.png\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3)
        return usage();
    try {
        // Built inside the try block so that an exception from here is reported like the others.
        std::vector<ImageSpec> specs = ImageInventory::tableOrder();
        if (argc == 3) {
            if (std::strcmp(argv[1], "--contact-sheet") != 0)
                return usage();
            // Images are added in the order of specs, so the same index means the same picture in
            // both lists passed to compose.
            std::vector<Canvas> images;
            for (const auto& spec : specs)
                images.push_back(SkinPainter::paint(spec));
            OutputFile::write(argv[2], PngEncoder::encode(ContactSheet::compose(specs, images), PixelFormat::Rgb));
            return 0;
        }
        std::filesystem::path directory = argv[1];
        // This creates the output directory too, as the parent of images.
        std::filesystem::create_directories(directory / "images");
        std::vector<EncodedImage> encoded;
        for (const auto& spec : specs) {
            // The PNG is encoded once, and the same bytes go to the file and to the generated
            // sources.
            encoded.push_back(EncodedImage { spec, PngEncoder::encode(SkinPainter::paint(spec), spec.format) });
            OutputFile::write(directory / "images" / (std::string(spec.name) + ".png"), encoded.back().png);
        }
        // Runs after the loop because it needs the whole list.
        SourceWriter::write(encoded, directory);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qiv-image-generator: %s\n", error.what());
        return 1;
    }
}
