#pragma once
// Decides, when several files are selected, which tags they share: every batch flag starts set
// and the flag of each tag on which a file differs from the first is cleared, through the
// document so that the window hears of each change. Descriptor pairs are judged over all files
// at once: a pair is shared unless some file uses one of its words and not every file the same.
// No undo is registered for the comparison.
#include <set>
#include <string>
#include <vector>

class ZTDocument;
class ZTTaggerSettings;

class ZTBatchComparison {
public:
    static void setBatchFromSettings(ZTDocument& document, const std::vector<ZTTaggerSettings*>& taggers);
    static std::set<std::string> descriptorUnion(const std::vector<ZTTaggerSettings*>& taggers);
    static std::set<std::string> descriptorIntersection(const std::vector<ZTTaggerSettings*>& taggers);
};
