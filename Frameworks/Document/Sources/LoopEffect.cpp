/*
 * Presents an inner loop::CEffect to the interface side and looks after the effect's custom
 * window. Name, row, component, preset and switches are forwarded to the inner effect, and the
 * parameter list is found through it, while m_parameters only keeps the list's interface object
 * alive. The window leaves the screen when the application goes inactive and returns when it
 * becomes active, driven by two observers that live as long as the effect. Archiving stores the
 * component description as 20 bytes and the preset under two keys, whose reading order matters.
 */
#include "Document/LoopEffect.h"

#include "Document/CParameterList.h"
#include "Document/CRow.h"
#include "Document/InterfaceBoundary.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopRow.h"
#include "Foundation/ApplicationActivity.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Plinthe/Support/FileURLUtilities.h"
#include "Zeltrix/CString.h"

using foundation::Ref;

LoopEffect::LoopEffect(const loop::CEffectRef& ref)
    : m_data(ref)
{
    FOUNDATION_REQUIRE(ref);
    // Lets interfaceOf() find this object from the inner effect. The destructor takes the link
    // back.
    loop::setInterfaceObject(*m_data, this);
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Both callbacks capture this without holding a reference, so neither observer may outlive the
    // effect.
    m_resignActiveObserver = center.addObserver(foundation::ApplicationWillResignActiveNotification, {},
        [this](const foundation::Notification&) { applicationWillResignActive(); });
    m_becomeActiveObserver = center.addObserver(foundation::ApplicationDidBecomeActiveNotification, {},
        [this](const foundation::Notification&) { applicationDidBecomeActive(); });
}

LoopEffect::~LoopEffect()
{
    // Observers go first: no notification may reach a half-destroyed effect.
    m_resignActiveObserver.remove();
    m_becomeActiveObserver.remove();
    // Closes the window without touching the hidden flag or the saved frame.
    closeCustomEffectWindow();
    m_parameters = nullptr;
    // Clears the inner effect's link only if it still points to this object.
    loop::clearInterfaceObject(*m_data, this);
}

Ref<LoopEffect> LoopEffect::create()
{
    Ref<LoopEffect> effect(new LoopEffect(new loop::CEffect()));
    // The temporary reference lasts until the call ends, and by then setParameters has taken its
    // own.
    effect->setParameters(LoopParameterList::create().get());
    return effect;
}

Ref<LoopEffect> LoopEffect::create(const std::string& name, const ComponentDescription& description)
{
    // The inner constructor runs inside guarded(), so an exception it throws passes the boundary
    // there.
    Ref<LoopEffect> effect = loop::guarded(
        [&] { return Ref<LoopEffect>(new LoopEffect(new loop::CEffect(zeltrix::CSTR(name), description))); });
    effect->setParameters(LoopParameterList::create().get());
    return effect;
}

Ref<LoopEffect> LoopEffect::wrap(const loop::CEffectRef& effect)
{
    // One inner effect should have one interface object: a second would add its own observers and
    // window state.
    if (LoopEffect* existing = loop::interfaceOf<LoopEffect>(effect.getPtr()))
        return Ref<LoopEffect>(existing);
    Ref<LoopEffect> made(new LoopEffect(effect));
    // The inner effect's list gets its interface object, held like one set by setParameters.
    if (const loop::CParameterListRef& list = effect->getParameterList())
        made->m_parameters = LoopParameterList::wrap(list);
    return made;
}

std::string LoopEffect::description() const
{
    // Without a list the count is given as 0.
    LoopParameterList* list = parameters();
    return zeltrix::formatString("%s %s, number of parameters=%d", loop::objectAddressText(this).c_str(),
        name().c_str(), static_cast<int>(list ? list->numberOfParameters() : 0));
}

std::string LoopEffect::name() const
{
    const zeltrix::CStringRef& name = m_data->getName();
    // An inner effect without a name reads as an empty text.
    return name ? name->getStringRef() : std::string();
}

void LoopEffect::setName(const std::string& name)
{
    loop::guarded([&] { m_data->setName(zeltrix::CSTR(name)); });
}

LoopRow* LoopEffect::row() const { return loop::interfaceOf<LoopRow>(m_data->getRow()); }

void LoopEffect::setRow(LoopRow* row)
{
    // A null row is passed on as an empty reference, which detaches the effect from its row.
    loop::guarded([&] { m_data->setRow(row ? row->rowRef() : loop::CRowRef()); });
}

ComponentDescription LoopEffect::componentDescription() const { return m_data->getComponentDescription(); }

void LoopEffect::setComponentDescription(const ComponentDescription& description)
{
    m_data->setComponentDescription(description);
}

LoopParameterList* LoopEffect::parameters() const
{
    // Asks the inner effect and not m_parameters, so the answer is the list the inner effect
    // really uses.
    return loop::interfaceOf<LoopParameterList>(m_data->getParameterList().getPtr());
}

void LoopEffect::setParameters(LoopParameterList* parameters)
{
    // The new list is held before the inner effect changes, and the old one is released only
    // after. If the inner call throws, m_parameters still holds the old list.
    Ref<LoopParameterList> keep(parameters);
    loop::guarded([&] { m_data->setParameterList(parameters ? parameters->listRef() : loop::CParameterListRef()); });
    m_parameters = std::move(keep);
}

bool LoopEffect::enabled() const { return m_data->getEnabled(); }

void LoopEffect::setEnabled(bool enabled) { m_data->setEnabled(enabled); }

bool LoopEffect::expanded() const { return m_data->getExpanded(); }

void LoopEffect::setExpanded(bool expanded) { m_data->setExpanded(expanded); }

LoopEffect::Preset LoopEffect::preset() const
{
    // A path takes precedence over the number. With neither set the result is the number -1.
    if (const std::optional<std::string>& path = m_data->getPresetName())
        return *path;
    return static_cast<std::int32_t>(m_data->getPresetID());
}

void LoopEffect::setPreset(const std::optional<Preset>& preset)
{
    // Keeps only one form in force: a path sets the number to -1, and a number removes the path.
    // Setting 7 after a path therefore makes preset() return 7, and an empty preset makes it
    // return -1. Without removing the path, preset() would go on returning it.
    if (preset && std::holds_alternative<std::string>(*preset)) {
        m_data->setPresetName(std::get<std::string>(*preset));
        m_data->setPresetID(-1);
    } else {
        m_data->setPresetName(std::nullopt);
        m_data->setPresetID(preset ? std::get<std::int32_t>(*preset) : -1);
    }
}

namespace {

// A preset's path as the archive's text: the path itself, or, where its bytes are no UTF-8 (which
// no text of the archive may hold), its file URL, every such byte escaped.
std::string archivedPresetPath(const std::string& path)
{
    // The test is a round trip through CString: a path that comes back unchanged is stored as it
    // is.
    return zeltrix::CString(path).getStringRef() == path ? path : loop::fileURLOfPath(path);
}

// A preset path never starts with a scheme: one that does was stored as its URL.
std::string presetPathOfArchive(const std::string& stored)
{
    // Undoes archivedPresetPath: plain text is the path itself, and a file URL is turned back into
    // one. A URL that yields no path fails the decoding instead of leaving an empty preset path.
    if (!loop::isFileURL(stored))
        return stored;
    std::string path = loop::fileURLToPath(stored);
    if (path.empty())
        foundation::KeyedUnarchiver::fail("the preset of an effect is a file URL that names no file");
    return path;
}

} // namespace

AUListenerBase* LoopEffect::parameterListenerRef() const { return m_data->getParameterListenerRef(); }

void LoopEffect::setParameterListenerRef(AUListenerBase* listener) { m_data->setParameterListenerRef(listener); }

bool LoopEffect::isSameComponent(const LoopEffect* other) const
{
    // A null other is passed on as an empty reference.
    return loop::guarded([&] { return m_data->isSameComponent(other ? other->effectRef() : loop::CEffectRef()); });
}

std::uint32_t LoopEffect::numberOfDisplayableParameters() const
{
    return static_cast<std::uint32_t>(m_displayableParameters.size());
}

LoopParameter* LoopEffect::displayableParameterAtIndex(std::uint32_t index) const
{
    // An index past the end gives null instead of reading outside the list.
    return index < m_displayableParameters.size() ? m_displayableParameters[index].get() : nullptr;
}

void LoopEffect::appendDisplayableParameter(LoopParameter* parameter)
{
    // Null is ignored, so a null from displayableParameterAtIndex can only mean an index out of
    // range.
    if (parameter)
        m_displayableParameters.emplace_back(parameter);
}

void LoopEffect::removeAllDisplayableParameters() { m_displayableParameters.clear(); }

void LoopEffect::setIsCustomEffectWindowHidden(bool hidden)
{
    // Without a window there is nothing to hide, so the flag falls back to false and the saved
    // frame is left alone.
    if (!m_customWindow.window) {
        m_isCustomEffectWindowHidden = false;
        return;
    }
    // The frame is saved only on the change from shown to hidden. Hiding twice keeps the frame
    // from the first time.
    if (hidden && !m_isCustomEffectWindowHidden)
        m_customWindowFrame = m_customWindow.window->frame();
    m_isCustomEffectWindowHidden = hidden;
}

void LoopEffect::hideCustomEffectWindow()
{
    // The frame must be recorded while the window still exists, so this comes before closing. The
    // flag stays true after the window is gone.
    if (m_customWindow.window)
        setIsCustomEffectWindowHidden(true);
    closeCustomEffectWindow();
}

void LoopEffect::closeCustomEffectWindow()
{
    // Each member is emptied before its object is closed, so a call that comes back in here during
    // closing finds nothing left to close, and calling this twice does no harm. The edit view goes
    // before the window.
    if (ComponentInstance editView = std::exchange(m_customWindow.editView, nullptr))
        CloseComponent(editView);
    if (Ref<foundation::Window> window = std::exchange(m_customWindow.window, nullptr))
        window->close();
}

void LoopEffect::applicationWillResignActive()
{
    // Takes the window off the screen but keeps it, so applicationDidBecomeActive can show the
    // same one again. The hidden flag is not changed.
    if (m_customWindow.window)
        m_customWindow.window->orderOut(this);
}

void LoopEffect::applicationDidBecomeActive()
{
    if (m_customWindow.window)
        m_customWindow.window->orderFront(this);
}

std::vector<std::string> LoopEffect::archiveClassNames() const { return { "LoopEffect", "NSObject" }; }

void LoopEffect::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    coder.encodeString("name", name());
    coder.encodeBool("enabled", enabled());
    coder.encodeBool("expanded", expanded());
    coder.encodeObject("parameters", parameters());
    // The preset goes under two keys. A number such as 7 is written to both, while a path is
    // written to "preset" with -1 as the "preset ID".
    const Preset stored = preset();
    if (const auto* number = std::get_if<std::int32_t>(&stored)) {
        coder.encodeInt("preset ID", *number);
        coder.encodeValue("preset", foundation::PropertyList(*number));
    } else {
        coder.encodeInt("preset ID", -1);
        coder.encodeValue("preset", foundation::PropertyList(archivedPresetPath(std::get<std::string>(stored))));
    }
    coder.encodeBool("custom UI", hasCustomUI());
    const ComponentDescription description = componentDescription();
    // The order of the five fields is part of the file format and must match the order in
    // decodeWithCoder.
    const std::uint32_t fields[5] = { description.componentType, description.componentSubType,
        description.componentManufacturer, description.componentFlags, description.componentFlagsMask };
    std::uint8_t bytes[20];
    for (int i = 0; i < 5; ++i) {
        // Writes the highest byte first whatever the machine's byte order: the shifts are 24, 16,
        // 8 and 0, so 0x01020304 becomes 01 02 03 04.
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + b] = static_cast<std::uint8_t>(fields[i] >> (24 - 8 * b));
    }
    coder.encodeBytes("description", bytes, sizeof bytes);
}

foundation::Ref<foundation::Object> LoopEffect::decodeWithCoder(foundation::KeyedUnarchiver& coder)
{
    foundation::Ref<LoopEffect> effect = LoopEffect::wrap(loop::CEffectRef(new loop::CEffect()));
    // Registered before the parameter list is decoded, so that references back to this effect can
    // be resolved.
    coder.registerDecoded(effect.get());
    effect->setName(coder.decodeString("name").value_or(""));
    effect->setEnabled(coder.decodeBool("enabled"));
    effect->setExpanded(coder.decodeBool("expanded"));
    if (foundation::Ref<foundation::Object> parameters = coder.decodeObject("parameters"))
        effect->setParameters(
            foundation::KeyedUnarchiver::requireClass<LoopParameterList>(parameters, "parameter list").get());
    // Read before "preset", which overrides it when present. A file holding only the number still
    // gets its preset, and a stored path replaces the -1 set here.
    if (coder.containsValueForKey("preset ID"))
        effect->setPreset(Preset(static_cast<std::int32_t>(coder.decodeInt32("preset ID"))));
    // A text is a path or file URL and a number is a preset number; a value of another kind fails
    // the decoding.
    if (auto preset = coder.decodeValue("preset")) {
        if (preset->is(foundation::PropertyList::Type::String))
            effect->setPreset(Preset(presetPathOfArchive(preset->stringValue())));
        else if (auto number = preset->numberAs<std::int32_t>())
            effect->setPreset(Preset(*number));
        else
            foundation::KeyedUnarchiver::fail("the preset of an effect is neither a whole number nor a text");
    }
    if (coder.containsValueForKey("custom UI"))
        effect->setHasCustomUI(coder.decodeBool("custom UI"));
    auto bytes = coder.decodeBytes("description");
    // The size is checked before the loop below, which reads up to index 4 * 4 + 3 = 19. A missing
    // description fails as well, so an effect is not loaded without its component.
    if (!bytes || bytes->size() != 20)
        foundation::KeyedUnarchiver::fail("the component description of an effect is not 20 bytes long");
    std::uint32_t fields[5];
    for (int i = 0; i < 5; ++i) {
        fields[i] = 0;
        // Rebuilds each field from its highest byte down: 01 02 03 04 grows from 0x01 through
        // 0x0102 and 0x010203 to 0x01020304.
        for (int b = 0; b < 4; ++b)
            fields[i] = (fields[i] << 8) | (*bytes)[i * 4 + b];
    }
    effect->setComponentDescription({ fields[0], fields[1], fields[2], fields[3], fields[4] });
    return effect;
}
