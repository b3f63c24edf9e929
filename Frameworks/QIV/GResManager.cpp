#include "QIV/GResManager.h"

#include "QIV/GAutoPtr.h"
#include "QIV/ResourceMap.h"

#include <cstdlib>
#include <cstring>

namespace QIV {

namespace {

// Constant-initialised, so it is empty before any constructor of the library runs.
GAutoPtr<GResManager> sInstance;

} // namespace

int GResManager::Get(const char* name, const GResFormat** out)
{
    if (!name || !out)
        return 0;
    // Entry 0 is out of sorted position, so the table is scanned in order; it is short and a
    // lookup happens once per image an editor loads.
    for (int32_t i = 0; i < ResMapElements; ++i) {
        if (std::strcmp(ResMap[i].name, name) == 0) {
            *out = ResMap[i].record;
            return 1;
        }
    }
    return 0;
}

GResManager* GResManager::Instance()
{
    if (GResManager* existing = sInstance.Get())
        return existing;
    // Threads that race here each build a candidate; one is installed, the others are dropped.
    GResManager* candidate = new GResManager;
    GResManager* installed = sInstance.SetIfEmpty(candidate);
    if (installed != candidate)
        delete candidate;
    return installed;
}

void* GResManager::operator new(std::size_t size) noexcept { return std::malloc(size ? size : 1); }
void GResManager::operator delete(void* memory) noexcept { std::free(memory); }

} // namespace QIV

extern "C" int GetRessource(const char* name, const QIV::GResFormat** out) { return QIV::GResManager::Get(name, out); }

extern "C" int GetLibRessource(const char* name, const QIV::GResFormat** out)
{
    return QIV::GResManager::Get(name, out);
}
