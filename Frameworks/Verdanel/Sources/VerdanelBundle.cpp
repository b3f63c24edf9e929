/*
 * Finds the library's bundle once and serves its images, either directly by name or by adding its
 * resource folder to the named-image search.
 */
#include "Verdanel/VerdanelBundle.h"

#include "UI/Drawing/NamedImages.h"

foundation::Ref<foundation::Bundle> VerdanelBundle::bundle()
{
    // The first result is kept for the whole run, a null one included.
    static foundation::Ref<foundation::Bundle> found = [] {
        foundation::Ref<foundation::Bundle> byIdentifier = foundation::Bundle::bundleWithIdentifier(kIdentifier);
        if (byIdentifier)
            return byIdentifier;
        // With no bundle under the identifier, the address of a function in this library locates
        // it instead.
        return foundation::Bundle::bundleForAddress(reinterpret_cast<const void*>(&VerdanelBundle::bundle));
    }();
    return found;
}

QImage VerdanelBundle::imageNamed(const std::string& name)
{
    foundation::Ref<foundation::Bundle> library = bundle();
    if (!library)
        return QImage();
    const auto path = library->pathForResource(name, "png");
    return path ? ui::NamedImages::imageAtPath(*path, name) : QImage();
}

void VerdanelBundle::provideDefaultImages()
{
    static const bool done = [] {
        if (foundation::Ref<foundation::Bundle> library = bundle())
            ui::NamedImages::addSearchFolder(library->resourcesPath());
        return true;
    }();
    (void)done;
}
