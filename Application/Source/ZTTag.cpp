/*
 * Describes each editable tag of a file as a row of one constant table, so that callers read,
 * compare and change a tag without a switch over the tags. A text row carries pointers to the
 * model's getter and setter; a number or choice row carries small functions instead. Callers walk
 * the table or look a row up by its batch tag, then call its methods with the tagger to work on.
 * Values travel in the form the control shows: reading a tagger or a notification converts to that
 * form, and writing converts back to the stored one.
 */
#include "Application/ZTTag.h"

#include <array>
#include <stdexcept>

#include "Application/ZTAdditions.h"
#include "Application/ZTDocument.h"
#include "Application/ZTNotifications.h"
#include "Foundation/ThreadKind.h"
#include "Plinthe/Support/LocalizedString.h"

namespace {

using TagInformation = loop::IFileParser::FileInformation;
using TagModel = ZTTaggerSettings;

// Builds a row for a tag whose value is a string. It leaves the number functions such as stored
// and edit unset, so the methods below must test isText() before they call one of them.
ZTTag textTag(int tag, const char* name, ZTTag::Batch batch, const char* controlName, const char* checkBoxName,
    const char* labelKey, const char* undoKey, const char* notification, const char* noteKey,
    const std::string& (TagModel::*get)() const, void (TagModel::*set)(const std::string&),
    std::string TagInformation::*information)
{
    return { .tag = tag,
        .name = name,
        .kind = ZTTag::Kind::kText,
        .batch = batch,
        .control = ZTTag::Control::kTextField,
        .controlName = controlName,
        .checkBoxName = checkBoxName,
        .labelKey = labelKey,
        .undoKey = undoKey,
        .notification = notification,
        .noteKey = noteKey,
        .none = {},
        .text = get,
        .setText = set,
        .information = information };
}

// Each title comes in as a key and leaves as its localized text. The rows call this inside their
// choices functions, so the lookup happens when a menu's items are asked for and not while the
// table is built.
std::vector<ZTTag::Choice> localizedChoices(std::initializer_list<ZTTag::Choice> choices)
{
    // The elements of an initializer list are const, so the titles are replaced in a copy.
    std::vector<ZTTag::Choice> all(choices);
    for (ZTTag::Choice& choice : all)
        choice.title = LocalizedString::forKey(choice.title);
    return all;
}

// A file without a key stores -1; its control shows "None", the item of 0. The scale menu has
// no item of 0 either: choosing it stores none, as for the key.
int noneAsZero(int stored) { return stored == -1 ? 0 : stored; }
// Reverses noneAsZero for a value picked in a menu: 0 becomes -1, while 48 stays 48.
std::int16_t zeroAsNone(int value) { return static_cast<std::int16_t>(value == 0 ? -1 : value); }

// The lookup by batch tag returns the first match, so each row needs a batch tag of its own. The
// array size must follow the number of rows: with fewer rows than the size it still compiles and
// ends in a blank row.
const std::array<ZTTag, 10> s_tags = { {
    textTag(ZTDocument::kBatchFileName, "fileName", ZTTag::Batch::kOneFile, "fileNameField", nullptr, "FILE_NAME_LABEL",
        "ZT_CHANGE_FILENAME", ZTFileNameChangedNotification, "FileName", &TagModel::fileName, &TagModel::setFileName,
        &TagInformation::mFileName),
    textTag(ZTDocument::kBatchAuthor, "author", ZTTag::Batch::kSameValue, "authorField", "authorCheckbox",
        "AUTHOR_LABEL", "ZT_CHANGE_AUTHOR", ZTAuthorChangedNotification, "Author", &TagModel::author,
        &TagModel::setAuthor, &TagInformation::mAuthor),
    textTag(ZTDocument::kBatchCopyright, "copyright", ZTTag::Batch::kSameValue, "copyrightField", "copyrightCheckbox",
        "COPYRIGHT_LABEL", "ZT_CHANGE_COPYRIGHT", ZTCopyrightChangedNotification, "Copyright", &TagModel::copyright,
        &TagModel::setCopyright, &TagInformation::mCopyright),
    textTag(ZTDocument::kBatchComment, "comment", ZTTag::Batch::kSameValue, "commentField", "commentCheckbox",
        "COMMENT_LABEL", "ZT_CHANGE_COMMENT", ZTCommentChangedNotification, "Comment", &TagModel::comment,
        &TagModel::setComment, &TagInformation::mComment),
    { .tag = ZTDocument::kBatchKey,
        .name = "key",
        .kind = ZTTag::Kind::kChoice,
        .batch = ZTTag::Batch::kSameValue,
        .control = ZTTag::Control::kPopUp,
        .controlName = "keyButton",
        .checkBoxName = "keyCheckbox",
        .labelKey = "KEY_LABEL",
        .undoKey = "ZT_CHANGE_KEY",
        .notification = ZTKeyChangedNotification,
        .noteKey = "Key",
        .none = ZTTagValue::ofNumber(0),
        .shown = noneAsZero,
        .stored = [](const TagModel& t) -> int { return t.keyType(); },
        .edit = [](TagModel& t, int value, const ZTDocument&) { t.setKeyType(zeroAsNone(value)); },
        .chunk = &tagging::BasicTaggingChunk::mKey,
        .choices =
            [](const ZTDocument&) {
                // The item of 0 is needed because a stored -1 is shown as 0, and picking 0 stores
                // -1 again. Only this title is looked up; the twelve key names go in as they are,
                // so kKeyNames[9] gets the value 57.
                std::vector<ZTTag::Choice> keys = localizedChoices({ { "KEY_NONE", 0 } });
                // Key types 48 (C) to 59 (B).
                for (int i = 0; i < 12; ++i)
                    keys.push_back({ TagModel::kKeyNames[i], 48 + i });
                return keys;
            } },
    { .tag = ZTDocument::kBatchScale,
        .name = "scale",
        .kind = ZTTag::Kind::kChoice,
        .batch = ZTTag::Batch::kSameValue,
        .control = ZTTag::Control::kPopUp,
        .controlName = "scaleButton",
        .checkBoxName = "scaleCheckbox",
        .labelKey = "SCALE_LABEL",
        .undoKey = "ZT_CHANGE_SCALE",
        .notification = ZTScaleChangedNotification,
        .noteKey = "Scale",
        .none = ZTTagValue::ofNumber(3),
        .stored = [](const TagModel& t) -> int { return t.scale(); },
        .edit = [](TagModel& t, int value, const ZTDocument&) { t.setScale(zeroAsNone(value)); },
        .chunk = &tagging::BasicTaggingChunk::mScaleType,
        .choices =
            [](const ZTDocument&) {
                // This row sets no shown function, so a stored -1 is read as -1 and matches none
                // of the values 1 to 4. Picking SCALE_NEITHER stores 3, which is distinct from
                // that -1.
                return localizedChoices(
                    { { "SCALE_MINOR", 1 }, { "SCALE_MAJOR", 2 }, { "SCALE_NEITHER", 3 }, { "SCALE_BOTH", 4 } });
            } },
    { .tag = ZTDocument::kBatchTimeSignature,
        .name = "timeSignature",
        .kind = ZTTag::Kind::kChoice,
        .batch = ZTTag::Batch::kSameValue,
        .control = ZTTag::Control::kPopUp,
        .controlName = "timeSignatureButton",
        .checkBoxName = "timeSignatureCheckbox",
        .labelKey = "TIME_SIGNATURE_LABEL",
        .undoKey = "ZT_CHANGE_TIME_SIGNATURE",
        .notification = ZTTimeSignatureChangedNotification,
        .noteKey = "Time Signature",
        .none = ZTTagValue::ofNumber(1),
        .stored = [](const TagModel& t) { return t.timeSignatureTag(); },
        .edit = [](TagModel& t, int value, const ZTDocument&) { t.setTimeSignatureTag(value); },
        .choices =
            [](const ZTDocument&) {
                // These numbers go unchanged to setTimeSignatureTag, so picking 6/8 passes 3.
                // Renumbering the items would change what the model is given.
                return std::vector<ZTTag::Choice> { { "3/4", 0 }, { "4/4", 1 }, { "5/4", 2 }, { "6/8", 3 },
                    { "7/8", 4 } };
            } },
    { .tag = ZTDocument::kBatchGenre,
        .name = "genre",
        .kind = ZTTag::Kind::kChoice,
        .batch = ZTTag::Batch::kSameValue,
        .control = ZTTag::Control::kPopUp,
        .controlName = "genreButton",
        .checkBoxName = "genreCheckbox",
        .labelKey = "GENRE_LABEL",
        .undoKey = "ZT_CHANGE_GENRE",
        .notification = ZTGenreChangedNotification,
        .noteKey = "Genre",
        .none = ZTTagValue::ofNumber(0),
        .stored = [](const TagModel& t) { return t.genreIndex(); },
        // The control's value is 1 + the genre's place among the document's genres; 0 is none.
        .edit =
            [](TagModel& t, int value, const ZTDocument& document) {
                // The number has a meaning only against the list the menu was built from; if the
                // document's genres change in between, the same number names another genre.
                const std::vector<std::string> genres = document.genres();
                // Both bounds are checked before the subtraction and the index. With five genres,
                // 3 picks genres[2], while 0, -1 and 6 all set an empty genre.
                t.setGenre(value <= 0 || value > static_cast<int>(genres.size())
                        ? std::string()
                        : genres[static_cast<std::size_t>(value - 1)]);
            },
        // Genres outside the dictionary show as none, yet two of them differ.
        .same = [](const TagModel& a, const TagModel& b) { return a.genre() == b.genre(); },
        .choices =
            [](const ZTDocument& document) {
                // The none item is put in first and by hand, because 0 is not the place of a genre
                // in the document's list.
                std::vector<ZTTag::Choice> genres = localizedChoices({ { "GENRE_NONE", 0 } });
                std::vector<ZTAdditions::TitleItem> titles;
                for (const std::string& genre : document.genres())
                    titles.push_back({ genre });
                // The tag that comes with each title becomes the choice's value, and edit takes
                // that value as 1 + the genre's place. The titles therefore go in unsorted and
                // complete, in the order of document.genres().
                ZTAdditions::addItemsWithTitles(titles, [&](const std::string& title, int tag) {
                    genres.push_back({ title, tag });
                });
                return genres;
            } },
    { .tag = ZTDocument::kBatchFileType,
        .name = "fileType",
        .kind = ZTTag::Kind::kChoice,
        .batch = ZTTag::Batch::kSameValue,
        .control = ZTTag::Control::kRadioButtons,
        .controlName = "fileTypeRadio",
        .checkBoxName = "fileTypeCheckbox",
        .labelKey = "FILE_TYPE_LABEL",
        .undoKey = "ZT_CHANGE_FILETYPE",
        .notification = ZTFileTypeChangedNotification,
        .noteKey = "FileType",
        .none = ZTTagValue::ofNumber(tagging::kFileTypeLoop),
        .stored = [](const TagModel& t) -> int { return t.taggableFileType(); },
        .edit
        = [](TagModel& t, int value, const ZTDocument&) { t.setTaggableFileType(static_cast<std::int16_t>(value)); },
        .chunk = &tagging::BasicTaggingChunk::mFileType,
        .choices =
            [](const ZTDocument&) {
                // Only the titles are keys to look up; the third text of each choice passes
                // through localizedChoices unchanged.
                return localizedChoices({ { "FILE_TYPE_LOOP", tagging::kFileTypeLoop, "fileTypeLoop" },
                    { "FILE_TYPE_ONE_SHOT", tagging::kFileTypeOneShot, "fileTypeOneShot" } });
            } },
    { .tag = ZTDocument::kBatchNumberOfBeats,
        .name = "numberOfBeats",
        .kind = ZTTag::Kind::kNumber,
        .batch = ZTTag::Batch::kSameValue,
        .control = ZTTag::Control::kStepper,
        .controlName = "numberBeatsField",
        .checkBoxName = "numberBeatsCheckbox",
        .labelKey = "BEATS_LABEL",
        .undoKey = "ZT_CHANGE_NUMBEATS",
        .notification = ZTNumberOfBeatsChangedNotification,
        .noteKey = "Number of Beats",
        .none = ZTTagValue::ofNumber(4),
        .stored = [](const TagModel& t) -> int { return t.numberOfBeats(); },
        .edit = [](TagModel& t, int value, const ZTDocument&) { t.setNumberOfBeats(value); } },
} };

} // namespace

// The span views the static table itself, so nothing is copied and callers may keep pointers to
// its rows.
std::span<const ZTTag> ZTTag::all() { return s_tags; }

// Answers null for a number without a row, for callers that can go on without one. The pointer
// leads into the static table and must not be deleted.
const ZTTag* ZTTag::withBatchTag(int tag)
{
    for (const ZTTag& row : s_tags)
        if (row.tag == tag)
            return &row;
    return nullptr;
}

// For callers to whom a missing row is a programming error: it throws where withBatchTag answers
// null, so the reference is always to a real row.
const ZTTag& ZTTag::of(int tag)
{
    const ZTTag* row = withBatchTag(tag);
    if (!row)
        throw std::logic_error("no tag row for batch tag " + std::to_string(tag));
    return *row;
}

// A number is taken as stored and then passed through shown when the row has one: a key of -1
// reads as 0, a key of 57 as 57.
ZTTagValue ZTTag::read(const ZTTaggerSettings& tagger) const
{
    MAIN_THREAD;
    if (isText())
        return ZTTagValue::ofText((tagger.*text)());
    const int value = stored(tagger);
    return ZTTagValue::ofNumber(shown ? shown(value) : value);
}

// Takes the new value from the notification instead of a tagger, found under the row's noteKey. It
// applies the same conversion as read, so the two results can be compared. Without a value there,
// the result is the empty text, or 0 put through shown.
ZTTagValue ZTTag::fromNote(const foundation::Notification& note) const
{
    MAIN_THREAD;
    if (isText()) {
        const auto* value = note.userInfoValue<std::string>(noteKey);
        return ZTTagValue::ofText(value ? *value : std::string());
    }
    const auto* value = note.userInfoValue<int>(noteKey);
    const int number = value ? *value : 0;
    return ZTTagValue::ofNumber(shown ? shown(number) : number);
}

// Expects the value in the form read gives, as each row's edit does the conversion back: 0 for the
// key reaches setKeyType as -1. Only the genre row uses the document, to turn the number into a
// name.
void ZTTag::write(ZTTaggerSettings& tagger, const ZTTagValue& value, const ZTDocument& document) const
{
    MAIN_THREAD;
    if (isText())
        (tagger.*setText)(value.text);
    else
        edit(tagger, value.number, document);
}

// A row's own same function decides first; the genre row has one. The other number rows compare
// what is stored and not what is shown, so keys of -1 and 0 differ although both would show as 0.
bool ZTTag::isSame(const ZTTaggerSettings& a, const ZTTaggerSettings& b) const
{
    MAIN_THREAD;
    if (same)
        return same(a, b);
    return isText() ? (a.*text)() == (b.*text)() : stored(a) == stored(b);
}
