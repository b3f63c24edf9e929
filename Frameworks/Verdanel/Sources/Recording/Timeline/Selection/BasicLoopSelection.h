#pragma once
// The base of every timeline selection: the song it belongs to and its kind. A responder, so
// the coordinator can put the current selection in the responder chain and menu actions meant
// for it (clearing, validation) reach it.
#include <cstdint>

#include "UI/Events/Responder.h"

class LoopModel;

class BasicLoopSelection : public ui::Responder {
public:
    BasicLoopSelection(LoopModel* model, std::uint8_t selectionType);

    // Not owned.
    LoopModel* model() const { return m_model; }
    std::uint8_t selectionType() const { return m_selectionType; }

    // Empties the selection; the base holds nothing.
    virtual void deselectAll();
    // Does nothing: clearing what is selected is the host's.
    void clear(foundation::Object* sender);
    virtual bool isEmpty() const;

    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, foundation::Object* sender) override;

private:
    std::uint8_t m_selectionType;
    LoopModel* m_model;
};
