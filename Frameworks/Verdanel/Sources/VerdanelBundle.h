#pragma once
// The library's own bundle ("com.orvane.Verdanel"): its folder beside the library, with the
// theme and marker art in Resources/.
#include <string>

#include <QImage>

#include "Foundation/Bundle.h"
#include "Foundation/Ref.h"

class VerdanelBundle {
public:
    static constexpr const char* kIdentifier = "com.orvane.Verdanel";

    // Null when the library's folder cannot be found.
    static foundation::Ref<foundation::Bundle> bundle();
    // An image of the library's resources; null when it has none of that name.
    static QImage imageNamed(const std::string& name);
    // Lets the named-image lookup fall back on the library's resources, for images a program
    // would normally carry itself ("playhead"); done once.
    static void provideDefaultImages();
};
