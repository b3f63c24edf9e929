/*
 * Finds images by name and remembers them. A lookup goes to a process-wide store first, then to
 * the main bundle's resources, then to the added folders in the order they were added. An image
 * found on disk is stored, so later lookups of its name touch no file. The store has no lock,
 * which is why callers must stay on the main thread.
 */
#include "UI/Drawing/NamedImages.h"

#include <algorithm>
#include <map>
#include <vector>

#include <QImageReader>

#include "Foundation/Bundle.h"
#include "Foundation/ThreadKind.h"

namespace ui {

namespace fs = std::filesystem;

namespace {

struct Store {
    std::map<std::string, QImage> images;
    std::vector<fs::path> folders;
};

Store& store()
{
    static Store instance;
    return instance;
}

// Rejects anything but a plain file name: names come from code and documents alike.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

QImage readImage(const fs::path& path)
{
    QImageReader reader(QString::fromStdString(path.string()));
    // Theme and marker images are small; refuse anything absurd before decoding it.
    reader.setAllocationLimit(64);
    return reader.read();
}

QImage findInFolder(const fs::path& folder, const std::string& name)
{
    static const char* const extensions[] = { "png", "tiff", "tif" };
    // A name with an extension is tried once as it stands; "playhead" is tried as playhead.png,
    // playhead.tiff and playhead.tif until one loads.
    const bool hasExtension = fs::path(name).has_extension();
    for (const char* extension : extensions) {
        const fs::path file = hasExtension ? folder / name : folder / (name + "." + extension);
        QImage image = NamedImages::imageAtPath(file, name);
        if (!image.isNull() || hasExtension)
            return image;
    }
    return QImage();
}

} // namespace

QImage NamedImages::imageAtPath(const fs::path& path, const std::string& name)
{
    MAIN_THREAD;
    const fs::path doubled = path.parent_path() / (path.stem().string() + "@2x" + path.extension().string());
    std::error_code error;
    QImage image;
    if (fs::is_regular_file(doubled, error)) {
        image = readImage(doubled);
        image.setDevicePixelRatio(2.0);
    }
    // Also reached when the doubled file exists but cannot be decoded.
    if (image.isNull() && fs::is_regular_file(path, error))
        image = readImage(path);
    if (!image.isNull())
        image.setText(QStringLiteral("name"), QString::fromStdString(name));
    return image;
}

QImage NamedImages::imageNamed(const std::string& name)
{
    MAIN_THREAD;
    Store& s = store();
    // Looked up before the name check, so a registered name may hold a slash.
    auto found = s.images.find(name);
    if (found != s.images.end())
        return found->second;
    if (!isPlainName(name))
        return QImage();
    QImage image;
    if (foundation::Bundle* main = foundation::Bundle::mainBundle())
        image = findInFolder(main->resourcesPath(), name);
    for (auto folder = s.folders.begin(); image.isNull() && folder != s.folders.end(); ++folder)
        image = findInFolder(*folder, name);
    // A miss is not stored, so a folder added later can still supply the name.
    if (!image.isNull())
        s.images[name] = image;
    return image;
}

void NamedImages::registerImage(const std::string& name, QImage image)
{
    MAIN_THREAD;
    image.setText(QStringLiteral("name"), QString::fromStdString(name));
    // Replaces whatever the name had, an image loaded from a file included.
    store().images[name] = std::move(image);
}

void NamedImages::addSearchFolder(const fs::path& folder)
{
    MAIN_THREAD;
    Store& s = store();
    if (std::find(s.folders.begin(), s.folders.end(), folder) == s.folders.end())
        s.folders.push_back(folder);
}

} // namespace ui
