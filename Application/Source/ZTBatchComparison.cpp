/*
 * Compares the tag settings of several files and leaves set only the batch flags of tags they
 * share. The flags are first all set, then cleared one by one through the document, first for
 * plain values, then for the instrument, then for descriptor pairs. The first file is the
 * reference for values, while descriptors are judged by the union and intersection of all word
 * sets. With no files the flags stay as they were.
 */
#include "Application/ZTBatchComparison.h"

#include <algorithm>
#include <iterator>

#include "Application/ZTDocument.h"
#include "Application/ZTTag.h"
#include "Application/ZTTaggerSettings.h"

namespace {

std::set<std::string> wordsOf(const ZTTaggerSettings& tagger)
{
    const std::vector<std::string> words = tagger.descriptors();
    return { words.begin(), words.end() };
}

} // namespace

std::set<std::string> ZTBatchComparison::descriptorUnion(const std::vector<ZTTaggerSettings*>& taggers)
{
    std::set<std::string> all;
    // merge takes over the new words; duplicates stay behind in the temporary set and vanish with
    // it.
    for (const ZTTaggerSettings* tagger : taggers)
        all.merge(wordsOf(*tagger));
    return all;
}

std::set<std::string> ZTBatchComparison::descriptorIntersection(const std::vector<ZTTaggerSettings*>& taggers)
{
    if (taggers.empty())
        return {};
    std::set<std::string> shared = wordsOf(*taggers.front());
    for (auto it = std::next(taggers.begin()); it != taggers.end(); ++it) {
        const std::set<std::string> words = wordsOf(**it);
        std::set<std::string> kept;
        // set_intersection needs both ranges sorted, which std::set guarantees.
        std::set_intersection(
            shared.begin(), shared.end(), words.begin(), words.end(), std::inserter(kept, kept.end()));
        shared = std::move(kept);
    }
    return shared;
}

void ZTBatchComparison::setBatchFromSettings(ZTDocument& document, const std::vector<ZTTaggerSettings*>& taggers)
{
    foundation::UndoManager* undo = document.undoManager();
    // setShouldBatchModify registers an undo step for each flag it clears, so registration stays
    // off until the matching enable at the end.
    undo->disableUndoRegistration();
    if (!taggers.empty()) {
        document.setShouldBatchModify(true, ZTDocument::kBatchAll);
        const ZTTaggerSettings& first = *taggers.front();
        // Stops at the first file that differs, so a tag is cleared and announced at most once. A
        // single file has nothing to differ from and keeps its flags.
        auto clearWhere = [&](int tag, auto differs) {
            if (!document.shouldBatchModifyTag(tag))
                return;
            for (auto it = std::next(taggers.begin()); it != taggers.end(); ++it) {
                if (differs(**it)) {
                    document.setShouldBatchModify(false, tag);
                    return;
                }
            }
        };
        for (const ZTTag& tag : ZTTag::all())
            if (tag.batch == ZTTag::Batch::kSameValue)
                clearWhere(tag.tag, [&](const ZTTaggerSettings& t) { return !tag.isSame(t, first); });
        clearWhere(ZTDocument::kBatchInstrument, [&](const ZTTaggerSettings& t) {
            return t.instrument() != first.instrument() || t.instrumentCategory() != first.instrumentCategory();
        });

        const std::set<std::string> all = descriptorUnion(taggers);
        const std::set<std::string> shared = descriptorIntersection(taggers);
        for (int style = 0; style < ZTTaggerSettings::kNumberOfStyles; ++style) {
            const std::string words[2]
                = { ZTTaggerSettings::styleWord(style, true), ZTTaggerSettings::styleWord(style, false) };
            // For a pair X and Y: if two files both use X the flag stays; if one uses X and the
            // other Y, or neither word, it is cleared. If no file uses X or Y it stays as well.
            const bool used = all.contains(words[0]) || all.contains(words[1]);
            const bool common = shared.contains(words[0]) || shared.contains(words[1]);
            const int tag = ZTDocument::kBatchFirstStyle + style;
            if (used && !common && document.shouldBatchModifyTag(tag))
                document.setShouldBatchModify(false, tag);
        }
    }
    undo->enableUndoRegistration();
}
