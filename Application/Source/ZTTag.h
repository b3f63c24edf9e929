#pragma once
// The tags the tagging window edits through one control each, one row per tag: what the tag is
// called, the kind of value it holds, how a batch over several files treats it, the control
// that shows it and where a save writes it. The presenter, the batch comparison, the save
// controller and the window's bindings all read this table, so a new tag of these kinds is one
// row here and its field in the tag model. The instrument (two lists) and the descriptor pairs
// (nine rows of words) are shown and compared by code of their own. Main thread only.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Application/ZTTaggerSettings.h"

class ZTDocument;

// What a tag control shows: a text, or the number of a choice or a count.
struct ZTTagValue {
    std::string text;
    int number = 0;
    static ZTTagValue ofText(std::string text) { return { std::move(text), 0 }; }
    static ZTTagValue ofNumber(int number) { return { {}, number }; }
    bool operator==(const ZTTagValue&) const = default;
};

struct ZTTag {
    enum class Kind { kText, kChoice, kNumber };
    // kOneFile: edited only while one file is selected, and never compared; kSameValue: with
    // several files, edited when its batch box is checked, which it is when every file holds
    // the same value (else the control shows none and stays disabled).
    enum class Batch { kOneFile, kSameValue };
    enum class Control { kTextField, kPopUp, kRadioButtons, kStepper };
    struct Choice {
        std::string title;
        int value;
        // The radio button's object name; pop-up items have none.
        const char* name = nullptr;
    };

    // The batch tag (ZTDocument::BatchTag) that names it.
    int tag;
    // Its name in notes and tests.
    const char* name;
    Kind kind;
    Batch batch;
    Control control;
    // Object names of the control and of its batch check box (none for kOneFile).
    const char* controlName;
    const char* checkBoxName;
    // Localized keys of the control's label and of the undo step of an edit.
    const char* labelKey;
    const char* undoKey;
    // The tag model's notification of a change, and the key of the new value in it.
    const char* notification;
    const char* noteKey;
    // What the control shows with no file, or with several files that differ.
    ZTTagValue none;
    // Texts: the model's getter and setter, and the file information field a save writes.
    const std::string& (ZTTaggerSettings::*text)() const = nullptr;
    void (ZTTaggerSettings::*setText)(const std::string&) = nullptr;
    std::string loop::IFileParser::FileInformation::*information = nullptr;
    // Choices and numbers: the value the control shows for a stored value (null: the same), the
    // model's stored value, and the edit a control's value makes.
    int (*shown)(int stored) = nullptr;
    int (*stored)(const ZTTaggerSettings&) = nullptr;
    void (*edit)(ZTTaggerSettings&, int value, const ZTDocument&) = nullptr;
    // The field of the basic tagging chunk a save writes the stored value to, if any.
    std::int16_t tagging::BasicTaggingChunk::*chunk = nullptr;
    // Whether two files hold the same value (null: the same stored value).
    bool (*same)(const ZTTaggerSettings&, const ZTTaggerSettings&) = nullptr;
    // The items of a choice control, in their order.
    std::vector<Choice> (*choices)(const ZTDocument&) = nullptr;

    // Every row, in the order the window lays them out.
    static std::span<const ZTTag> all();
    // The row of a batch tag; null for the tags without one (instrument, descriptors).
    static const ZTTag* withBatchTag(int tag);
    static const ZTTag& of(int tag);

    bool isText() const { return kind == Kind::kText; }
    // The tagger's value as the control shows it.
    ZTTagValue read(const ZTTaggerSettings& tagger) const;
    // The value a change notification carries, as the control shows it.
    ZTTagValue fromNote(const foundation::Notification& note) const;
    void write(ZTTaggerSettings& tagger, const ZTTagValue& value, const ZTDocument& document) const;
    bool isSame(const ZTTaggerSettings& a, const ZTTaggerSettings& b) const;
};
