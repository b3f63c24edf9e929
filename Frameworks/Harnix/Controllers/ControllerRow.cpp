/*
 * Turns a declarative row into a live controller by choosing the class from the row's kind and
 * passing on the fields that class takes. Menus need a second pass to fill their entries. The
 * row's flag bits go on last, whichever class was built.
 */
#include "Harnix/Controllers/ControllerRow.h"

#include "Harnix/Controllers/CCTRL2Linear.h"
#include "Harnix/Controllers/CCTRLLinear.h"
#include "Harnix/Controllers/CCTRLLog.h"
#include "Harnix/Controllers/CCTRLMenu.h"
#include "Harnix/Controllers/CCTRLPoly.h"
#include "Harnix/Controllers/CCTRLPoly2.h"
#include "Harnix/Controllers/CCTRLShape.h"
#include "Harnix/Controllers/CCTRLSyncLfo.h"

// The result comes from new and the row keeps no pointer to it, so the caller has to take
// ownership, for example by appending it to a CCtrlList.
CCTRLController* ControllerRow::Create(CPROCPlugIn* owner) const
{
    CCTRLController* controller = nullptr;
    switch (kind) {
    case Kind::Linear:
        controller = new CCTRLLinear(name, shortName, unit, minimum, maximum, steps, owner, plusSign, format, last);
        break;
    case Kind::TwoLinear:
        controller = new CCTRL2Linear(
            name, shortName, unit, minimum, middle, maximum, breakPosition, steps, owner, plusSign, format, last);
        break;
    case Kind::Log:
        controller = new CCTRLLog(name, shortName, unit, minimum, maximum, steps, owner, plusSign, format, last);
        break;
    case Kind::Poly:
        // The cast drops any fraction, so an exponent of 2.7 acts as 2.
        controller = new CCTRLPoly(name, shortName, unit, minimum, maximum, static_cast<long>(exponent), steps, owner,
            plusSign, format, last, weight);
        break;
    case Kind::Poly2:
        controller = new CCTRLPoly2(name, shortName, unit, minimum, maximum, exponent, steps, reverseUpper,
            reverseLower, owner, plusSign, format, last);
        break;
    case Kind::Shape:
        // The exponent field serves as the bend here.
        controller
            = new CCTRLShape(name, shortName, unit, minimum, maximum, exponent, steps, owner, plusSign, format, last);
        break;
    case Kind::SyncLfo:
        // The plusSign field has no effect for this kind, as the class has no parameter for it.
        controller = new CCTRLSyncLfo(name, shortName, unit, minimum, maximum, steps, owner, format, last, extended);
        break;
    case Kind::Menu: {
        // The entry count fixes the fader range, so the menu is created at full size before any
        // entry is named.
        auto* menu = new CCTRLMenu(name, shortName, unit, static_cast<long>(entries.size()), owner, menuFlags);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const MenuEntry& entry = entries[i];
            // Without an explicit value the menu uses the index, or -1 if the name is null.
            if (entry.hasValue)
                menu->SetSelectionName(static_cast<int>(i), entry.name, entry.shortName, entry.value);
            else
                menu->SetSelectionName(static_cast<int>(i), entry.name, entry.shortName);
        }
        controller = menu;
        break;
    }
    }
    // Combined with the existing flags, so bits set by a constructor, such as the menu bit,
    // survive.
    controller->SetFlags(controller->GetFlags() | flags);
    return controller;
}
