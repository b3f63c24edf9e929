#pragma once
// The chooser's widgets: the manufacturers and the effects of the chosen manufacturer in two
// tables side by side (EffectTable), and the button that inserts the chosen effect. A double click
// or Return on an effect inserts it too, and an effect can be dragged out as "Effect Chooser Drag
// Type". The rules are the EffectChooser's; this view only binds the widgets to it.
#include <QWidget>

#include "Foundation/Ref.h"
#include "Morvena/EffectChooser.h"
#include "Morvena/EffectTable.h"

class QPushButton;

class EffectChooserView : public QWidget {
public:
    explicit EffectChooserView(EffectChooser* chooser, QWidget* parent = nullptr);
    ~EffectChooserView() override;

    EffectTable* manufacturerTable() const { return m_manufacturers; }
    EffectTable* effectTable() const { return m_effects; }
    QPushButton* addButton() const { return m_add; }
    EffectChooser* chooser() const { return m_chooser.get(); }

private:
    void reload(int table);
    void perform(const char* action, const std::function<void()>& body);

    foundation::Ref<EffectChooser> m_chooser;
    EffectTable* m_manufacturers;
    EffectTable* m_effects;
    QPushButton* m_add;
    bool m_reloading = false;
};
