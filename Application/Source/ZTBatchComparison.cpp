#include "Application/ZTBatchComparison.h"

#include <algorithm>
#include <iterator>

#include "Application/ZTDocument.h"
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
        std::set_intersection(
            shared.begin(), shared.end(), words.begin(), words.end(), std::inserter(kept, kept.end()));
        shared = std::move(kept);
    }
    return shared;
}

void ZTBatchComparison::setBatchFromSettings(ZTDocument& document, const std::vector<ZTTaggerSettings*>& taggers)
{
    foundation::UndoManager* undo = document.undoManager();
    undo->disableUndoRegistration();
    if (!taggers.empty()) {
        document.setShouldBatchModify(true, ZTDocument::kBatchAll);
        const ZTTaggerSettings& first = *taggers.front();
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
        using T = const ZTTaggerSettings&;
        clearWhere(ZTDocument::kBatchKey, [&](T t) { return t.keyType() != first.keyType(); });
        clearWhere(ZTDocument::kBatchScale, [&](T t) { return t.scale() != first.scale(); });
        clearWhere(
            ZTDocument::kBatchTimeSignature, [&](T t) { return t.timeSignatureTag() != first.timeSignatureTag(); });
        clearWhere(ZTDocument::kBatchFileType, [&](T t) { return t.taggableFileType() != first.taggableFileType(); });
        clearWhere(ZTDocument::kBatchAuthor, [&](T t) { return t.author() != first.author(); });
        clearWhere(ZTDocument::kBatchCopyright, [&](T t) { return t.copyright() != first.copyright(); });
        clearWhere(ZTDocument::kBatchComment, [&](T t) { return t.comment() != first.comment(); });
        clearWhere(ZTDocument::kBatchGenre, [&](T t) { return t.genre() != first.genre(); });
        clearWhere(ZTDocument::kBatchInstrument, [&](T t) {
            return t.instrument() != first.instrument() || t.instrumentCategory() != first.instrumentCategory();
        });

        const std::set<std::string> all = descriptorUnion(taggers);
        const std::set<std::string> shared = descriptorIntersection(taggers);
        for (int style = 0; style < ZTTaggerSettings::kNumberOfStyles; ++style) {
            const std::string words[2]
                = { ZTTaggerSettings::styleWord(style, true), ZTTaggerSettings::styleWord(style, false) };
            const bool used = all.contains(words[0]) || all.contains(words[1]);
            const bool common = shared.contains(words[0]) || shared.contains(words[1]);
            const int tag = ZTDocument::kBatchFirstStyle + style;
            if (used && !common && document.shouldBatchModifyTag(tag))
                document.setShouldBatchModify(false, tag);
        }

        clearWhere(ZTDocument::kBatchNumberOfBeats, [&](T t) { return t.numberOfBeats() != first.numberOfBeats(); });
    }
    undo->enableUndoRegistration();
}
