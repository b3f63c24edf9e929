/*
 * Builds the effect panel's widgets, forwards what the user does to the EffectEditor, and redraws
 * from the editor when it calls back through its View interface. User actions go out through
 * perform, which wraps them in the action boundary. The callbacks read the editor's current state
 * when they run and keep no copy of it, so the editor remains the one place where selection,
 * button states and the track list are decided.
 */
#include "Morvena/EffectEditorWindow.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

#include "Document/LoopRow.h"
#include "Foundation/ThreadKind.h"
#include "Morvena/EffectChooserView.h"
#include "Morvena/EffectOutline.h"
#include "Morvena/MorvenaBundle.h"
#include "Morvena/UndoActions.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Documents/WindowFrame.h"

namespace {

QString panelText(const char* key) { return QString::fromStdString(MorvenaBundle::localizedString(key)); }

} // namespace

EffectEditorWindow::EffectEditorWindow(EffectEditor* editor, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_editor(editor)
    , m_trackPopup(new QComboBox(this))
    , m_outline(new EffectOutline(editor, this))
    , m_chooser(new EffectChooserView(editor->effectChooser(), this))
    , m_deleteButton(new QPushButton(panelText("DELETE_EFFECT_BUTTON"), this))
    , m_resetButton(new QPushButton(this))
    , m_splitView(new QSplitter(Qt::Vertical, this))
{
    setObjectName("effectEditorWindow");
    setWindowTitle(panelText("EFFECT_EDITOR_TITLE"));
    m_trackPopup->setObjectName("trackPopup");
    m_trackPopup->setMinimumContentsLength(24);
    m_deleteButton->setObjectName("deleteEffectButton");
    m_resetButton->setObjectName("resetButton");
    m_splitView->setObjectName("effectSplitView");

    auto* trackLine = new QHBoxLayout;
    auto* trackLabel = new QLabel(panelText("TRACK_LABEL"), this);
    trackLabel->setBuddy(m_trackPopup);
    trackLine->addWidget(trackLabel);
    trackLine->addWidget(m_trackPopup, 1);

    auto* effects = new QWidget(m_splitView);
    auto* effectsLayout = new QVBoxLayout(effects);
    effectsLayout->setContentsMargins(0, 0, 0, 6);
    effectsLayout->addWidget(m_outline, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_resetButton);
    buttons->addWidget(m_deleteButton);
    effectsLayout->addLayout(buttons);
    // Together with setChildrenCollapsible(false) below, this stops the divider from squeezing the
    // chooser under its minimum height.
    m_chooser->setMinimumHeight(int(EffectEditor::kMinimumHeightBelowDivider));
    m_splitView->addWidget(effects);
    m_splitView->addWidget(m_chooser);
    m_splitView->setChildrenCollapsible(false);
    m_splitView->setStretchFactor(0, 3);
    m_splitView->setStretchFactor(1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(trackLine);
    layout->addWidget(m_splitView, 1);
    resize(620, 660);
    // These act as weights, not fixed heights: QSplitter shares out the space it has in
    // proportion, here 2 to 1.
    m_splitView->setSizes({ 400, 200 });
    if (!parent)
        ui::WindowFrame::autosave(*this, "EffectEditor");

    UndoActions::install(
        *this, [this] { perform("Undo", [this] { m_editor->undo(); }); },
        [this] { perform("Redo", [this] { m_editor->redo(); }); });

    // QComboBox emits activated when the user picks an entry, not when setCurrentIndex is called,
    // so refilling the list is not taken for a change of row.
    connect(m_trackPopup, &QComboBox::activated, this, [this](int index) {
        if (m_updatingPopup)
            return;
        // The item data holds the row's address as a plain integer, which keeps no row alive, so
        // the list has to be refilled before a listed row goes away.
        auto* row = reinterpret_cast<LoopRow*>(m_trackPopup->itemData(index).value<quintptr>());
        perform("Choose Track", [&] { m_editor->changeRowAssociation(row); });
    });
    connect(m_deleteButton, &QPushButton::clicked, this,
        [this] { perform("Delete Effects", [this] { m_editor->removeEffects(); }); });
    connect(m_resetButton, &QPushButton::clicked, this,
        [this] { perform("Reset", [this] { m_editor->resetSelectedEffects(); }); });

    // Comes last because the editor may call the view from here on, and the callbacks use the
    // widgets made above.
    m_editor->setView(this);
}

EffectEditorWindow::~EffectEditorWindow()
{
    // Another view may have taken this one's place in the editor, and clearing it unasked would
    // cut that one off.
    if (m_editor->view() == this)
        m_editor->setView(nullptr);
}

void EffectEditorWindow::perform(const char* action, const std::function<void()>& body)
{
    ui::ActionBoundary::perform(action, this, body);
}

bool EffectEditorWindow::makeOutlineFirstResponder() { return m_outline->makeFirstResponder(); }

void EffectEditorWindow::reloadOutline() { m_outline->reloadData(); }

// Unless a reload is under way, the outline reports the resulting selection back to the editor,
// without items it could not select, such as a parameter inside a closed effect.
void EffectEditorWindow::selectionChanged() { m_outline->selectItems(m_editor->selectedItems()); }

void EffectEditorWindow::trackPopupChanged()
{
    MAIN_THREAD;
    m_updatingPopup = true;
    // Clearing and filling move the current index, and the blocker keeps those moves from being
    // signalled.
    const QSignalBlocker block(m_trackPopup);
    m_trackPopup->clear();
    // A separator takes up an index of its own, so positions match those in trackPopupItems: after
    // two rows and a separator, the next row sits at index 3.
    for (const EffectEditor::TrackPopupItem& item : m_editor->trackPopupItems()) {
        if (item.isSeparator)
            m_trackPopup->insertSeparator(m_trackPopup->count());
        else
            m_trackPopup->addItem(QString::fromStdString(item.title), QVariant::fromValue(quintptr(item.row)));
    }
    m_trackPopup->setCurrentIndex(m_editor->trackPopupSelectedIndex());
    m_trackPopup->setEnabled(m_editor->isTrackPopupEnabled());
    m_updatingPopup = false;
}

void EffectEditorWindow::buttonsChanged()
{
    MAIN_THREAD;
    const EffectEditor::Buttons& buttons = m_editor->buttons();
    m_deleteButton->setEnabled(buttons.deleteEnabled);
    m_resetButton->setEnabled(buttons.resetEnabled);
    // The button fits its title; the layout keeps its right edge where it was.
    m_resetButton->setText(QString::fromStdString(buttons.resetTitle));
}

void EffectEditorWindow::orderFront()
{
    MAIN_THREAD;
    // On a window that is already visible show changes nothing, so raising and activating are
    // separate steps.
    show();
    raise();
    activateWindow();
}

void EffectEditorWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    // The event tells that activation changed but not which way, so the window's present state
    // decides.
    if (isActiveWindow())
        perform("Activate", [this] { m_editor->windowDidBecomeKey(); });
    else
        perform("Deactivate", [this] { m_editor->windowDidResignKey(); });
}
