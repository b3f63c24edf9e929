#pragma once
// What a search found: the keywords the matched files carry, in the keys' order, and under each
// keyword the record of every matched file that carries it (a file appears once per keyword).
#include <map>
#include <set>

#include "Plinthe/Search/CFileIndexInfo.h"
#include "Plinthe/Search/SearchKey.h"
#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace loop {

class OrganizedSearchResults : public zeltrix::CSharedObject {
public:
    std::set<SearchKey> keywords;
    // The entries of one keyword form one run, in the order of the files' paths.
    std::multimap<SearchKey, CFileIndexInfo> results;

    void clear()
    {
        keywords.clear();
        results.clear();
    }
};

using OrganizedSearchResultsRef = zeltrix::CSharedObjectRef<OrganizedSearchResults>;

} // namespace loop
