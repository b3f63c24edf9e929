#pragma once
// What the registry knows of one effect without running it: names, ID, DSP
// type, whether it has an editor and which channel counts it runs with.
#include <string>

class CDuskoDescriptor {
public:
    CDuskoDescriptor(const char* longName, const char* shortName, long uniqueID, long typeID, bool hasEditor,
        bool canMono, bool canStereo);
    ~CDuskoDescriptor() = default;
    CDuskoDescriptor(const CDuskoDescriptor&) = delete;
    CDuskoDescriptor& operator=(const CDuskoDescriptor&) = delete;

    const char* LongName() const { return m_longName.c_str(); }
    const char* ShortName() const { return m_shortName.c_str(); }
    long UniqueID() const { return m_lUniqueID; }
    long TypeID() const { return m_lTypeID; }
    bool HasEditor() const { return m_bHasEditor; }
    bool CanMono() const { return m_bCanMono; }
    bool CanStereo() const { return m_bCanStereo; }
    long ManufacturerID() const { return 1; }
    // The next descriptor of the registry's list; not owned.
    CDuskoDescriptor* Next() const { return m_pNext; }
    void Next(CDuskoDescriptor* next) { m_pNext = next; }

private:
    std::string m_longName;
    std::string m_shortName;
    long m_lUniqueID;
    long m_lTypeID;
    bool m_bHasEditor;
    bool m_bCanMono;
    bool m_bCanStereo;
    CDuskoDescriptor* m_pNext = nullptr;
};
