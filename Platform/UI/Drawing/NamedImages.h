#pragma once
// Images by name, as drawing code asks for them ("playhead"): first those registered by code,
// then files in the main bundle's resources, then in the resources of bundles added as
// sources. A file "name@2x.png" beside "name.png" is preferred and drawn at half its pixel
// size, so images stay sharp on high-density screens. Each image carries its name as the
// text "name". Main thread only.
#include <filesystem>
#include <string>

#include <QImage>

namespace ui {

class NamedImages {
public:
    // A null image when none has the name.
    static QImage imageNamed(const std::string& name);
    // Loads one file the same way (the @2x variant beside it included); null when unreadable.
    static QImage imageAtPath(const std::filesystem::path& path, const std::string& name);
    static void registerImage(const std::string& name, QImage image);
    // A folder searched after the main bundle's resources.
    static void addSearchFolder(const std::filesystem::path& folder);
};

} // namespace ui
