#pragma once
// Base of the named framework objects; the name text is the caller's and is not copied.

class CNamedObject {
public:
    explicit CNamedObject(const char* name = nullptr)
        : m_pName(name)
    {
    }
    virtual ~CNamedObject() = default;

    const char* GetName() const { return m_pName ? m_pName : ""; }

protected:
    const char* m_pName;
};
