#pragma once
// Ties a time slice to its owner. The owner is not held: it clears the link
// when it goes.
#include "Foundation/Object.h"
#include "Foundation/Ref.h"

class LoopTimeslice : public foundation::Object {
public:
    static foundation::Ref<LoopTimeslice> create(foundation::Object* owner = nullptr);

    foundation::Object* owner() const { return m_owner; }
    void setOwner(foundation::Object* owner) { m_owner = owner; }

private:
    explicit LoopTimeslice(foundation::Object* owner);

    foundation::Object* m_owner;
};
