#pragma once
// Interface object of a pattern: one row instance per row of the song, in
// row order. It holds the interface objects of its row instances.
#include <cstdint>
#include <functional>
#include <string>

#include "Document/CPattern.h"
#include "Foundation/ChildHolds.h"
#include "Foundation/Coding.h"
#include "Foundation/Object.h"
#include "Foundation/Ref.h"

namespace foundation {
class KeyedUnarchiver;
} // namespace foundation

class AudioSource;
class LoopModel;
class LoopPatternSelectedAudioSectionsEnumerator;
class RowInstance;
class SequencedObject;

class LoopPattern : public foundation::Object, public foundation::Coding {
public:
    // The song file's record of this class: see SongArchive.
    std::vector<std::string> archiveClassNames() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::Ref<foundation::Object> decodeWithCoder(foundation::KeyedUnarchiver& coder);

    // An empty pattern whose scrollable duration is the default pattern length.
    static foundation::Ref<LoopPattern> create(const std::string& name = "");
    // The inner pattern's interface object: the existing one, or a new one
    // (with a scrollable duration of 0).
    static foundation::Ref<LoopPattern> wrap(const loop::CPatternRef& pattern);
    ~LoopPattern() override;

    const loop::CPatternRef& patternRef() const { return m_data; }

    // The same name, song and transpose, and a copy of every row instance.
    foundation::Ref<LoopPattern> copy() const;
    std::string description() const { return name(); }

    LoopModel* model() const;
    void setModel(LoopModel* model);
    std::string name() const;
    void setName(const std::string& name);
    float transpose() const;
    void setTranspose(float transpose);
    bool needsUIRefresh() const;
    void setNeedsUIRefresh(bool value);
    float nameWidth() const { return m_nameWidth; }
    void setNameWidth(float width) { m_nameWidth = width; }
    double scrollableDuration() const { return m_scrollableDuration; }
    void setScrollableDuration(double duration) { m_scrollableDuration = duration; }
    // Always the audible duration.
    double duration() const { return audibleDuration(); }
    // Does nothing: a pattern's duration follows from its content.
    void setDuration(double) { }
    // The end of the last section; the song's main pattern lasts at least as
    // long as the song's first video section.
    double audibleDuration() const;
    void invalidateAudibleDuration();

    std::uint32_t numberOfRowInstances() const;
    // Null past the end.
    RowInstance* rowInstanceAtIndex(std::uint32_t index) const;
    void appendRowInstance(RowInstance* rowInstance);
    void insertRowInstance(RowInstance* rowInstance, std::uint32_t index);
    // The former index; the hold on the row instance is given back.
    std::uint32_t removeRowInstance(RowInstance* rowInstance);
    // Nothing happens past the end.
    void removeRowInstanceAtIndex(std::uint32_t index);
    // 0 when absent, like the first index.
    std::uint32_t indexOfRowInstance(const RowInstance* rowInstance) const;

    void selectAllSections();
    void deselectAllSections();
    SequencedObject* firstSelectedSection() const;
    foundation::Ref<LoopPatternSelectedAudioSectionsEnumerator> selectedSectionsEnumerator();
    // Calls the action with every selected section, row instance by row instance.
    void performOnSelectedObjects(const std::function<void(SequencedObject&)>& action);
    // Asks every row instance; true when any uses the source.
    bool didRenameAudioSource(AudioSource* source);

    std::size_t holdCount(const RowInstance* rowInstance) const;

protected:
    explicit LoopPattern(const loop::CPatternRef& ref);

private:
    RowInstance* interfaceObjectOf(const loop::CRowInstanceRef& rowInstance) const;

    loop::CPatternRef m_data;
    float m_nameWidth = 0.0f;
    double m_scrollableDuration = 0.0;
    mutable foundation::ChildHolds m_rowInstanceHolds;
};
