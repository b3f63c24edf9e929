/*
 * Shows the presenter's state in a window and hands the user's choices back to it. Control runs in
 * a circle: a control calls the presenter through perform(), the presenter's change handler calls
 * refresh(), and refresh() fills the row pop-up, the effect list and the preset pop-up anew from
 * the presenter's getters. The presenter is held by reference and must outlive the window, whose
 * destructor still calls it.
 */
#include "Host/HostEffectsWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "Host/HostEffectsPresenter.h"
#include "Morvena/EffectChooserView.h"
#include "Plinthe/Support/LocalizedString.h"
#include "UI/ActionBoundary.h"

namespace {

QString text(const char* key) { return QString::fromStdString(LocalizedString::forKey(key)); }

// A preset as the pop-up keeps it: the number, or the file's path.
QVariant presetData(const LoopEffect::Preset& preset)
{
    if (const auto* number = std::get_if<std::int32_t>(&preset))
        return QVariant(int(*number));
    return QVariant(QString::fromStdString(std::get<std::string>(preset)));
}

// The reverse of presetData(). The stored type decides, not whether the text reads as a number: a
// path "12" stays a path, while the integer 12 is a preset number.
LoopEffect::Preset presetOf(const QVariant& data)
{
    if (data.typeId() == QMetaType::Int)
        return LoopEffect::Preset(std::int32_t(data.toInt()));
    return LoopEffect::Preset(data.toString().toStdString());
}

} // namespace

HostEffectsWindow::HostEffectsWindow(HostEffectsPresenter& presenter)
    : QWidget(nullptr, Qt::Window)
    , m_presenter(presenter)
    , m_rowPopup(new QComboBox(this))
    , m_chooser(new EffectChooserView(presenter.effectChooser(), this))
    , m_effects(new QListWidget(this))
    , m_presetPopup(new QComboBox(this))
    , m_remove(new QPushButton(text("HOST_REMOVE_EFFECT"), this))
    , m_savePreset(new QPushButton(text("HOST_SAVE_PRESET"), this))
    , m_managePresets(new QPushButton(text("HOST_MANAGE_PRESETS"), this))
{
    setObjectName("effectsWindow");
    setWindowTitle(text("HOST_EFFECTS_TITLE"));
    m_rowPopup->setObjectName("rowPopup");
    m_effects->setObjectName("effectList");
    m_presetPopup->setObjectName("presetPopup");
    m_presetPopup->setMinimumContentsLength(18);
    m_remove->setObjectName("removeEffectButton");
    m_savePreset->setObjectName("savePresetButton");
    m_managePresets->setObjectName("managePresetsButton");

    auto* rowLine = new QHBoxLayout;
    auto* rowLabel = new QLabel(text("HOST_ROW_LABEL"), this);
    rowLabel->setBuddy(m_rowPopup);
    rowLine->addWidget(rowLabel);
    rowLine->addWidget(m_rowPopup, 1);

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* effectsLabel = new QLabel(text("HOST_ROW_EFFECTS_LABEL"), right);
    effectsLabel->setBuddy(m_effects);
    rightLayout->addWidget(effectsLabel);
    rightLayout->addWidget(m_effects, 1);
    auto* presetLine = new QHBoxLayout;
    auto* presetLabel = new QLabel(text("HOST_PRESET_LABEL"), right);
    presetLabel->setBuddy(m_presetPopup);
    presetLine->addWidget(presetLabel);
    presetLine->addWidget(m_presetPopup, 1);
    rightLayout->addLayout(presetLine);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_savePreset);
    buttons->addWidget(m_managePresets);
    buttons->addStretch();
    buttons->addWidget(m_remove);
    rightLayout->addLayout(buttons);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_chooser);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setChildrenCollapsible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(rowLine);
    layout->addWidget(splitter, 1);
    resize(860, 460);

    // The activated signal comes only from the user, not from refresh() setting the index. Pop-up
    // index 3 is presenter row 2, since index 1 is the separator.
    connect(m_rowPopup, &QComboBox::activated, this, [this](int index) {
        // The separator below "Master Effects" takes a place of its own.
        const int row = index == 0 ? 0 : index - 1;
        perform("Choose Row", [this, row] { m_presenter.chooseRow(row); });
    });
    // Unlike activated, this signal also comes when code changes the current row, so a refresh
    // must not be taken for a choice and sent back to the presenter.
    connect(m_effects, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_refreshing)
            perform("Choose Effect", [this, row] { m_presenter.chooseEffect(row); });
    });
    connect(m_presetPopup, &QComboBox::activated, this, [this](int index) {
        const QVariant data = m_presetPopup->itemData(index);
        // Headings carry no data, so picking one would change nothing.
        if (data.isValid())
            perform("Choose Preset", [this, data] { m_presenter.choosePreset(presetOf(data)); });
    });
    connect(m_remove, &QPushButton::clicked, this,
        [this] { perform("Remove Effect", [this] { m_presenter.removeChosenEffect(); }); });
    connect(m_savePreset, &QPushButton::clicked, this,
        [this] { perform("Save Preset", [this] { m_presenter.beginSavePreset(); }); });
    connect(m_managePresets, &QPushButton::clicked, this,
        [this] { perform("Manage Presets", [this] { m_presenter.beginManagePresets(); }); });

    // The presenter hands this window on to the preset managers it controls. The handler is set
    // only now because refresh() needs all the controls in place, and the first refresh() shows
    // what the presenter already held.
    m_presenter.setWindow(this);
    m_presenter.setChangeHandler([this] { refresh(); });
    refresh();
}

HostEffectsWindow::~HostEffectsWindow()
{
    // The handler captures this window; left in place, the presenter's next change would call into
    // a destroyed object.
    m_presenter.setChangeHandler(nullptr);
    m_presenter.setWindow(nullptr);
}

void HostEffectsWindow::perform(const char* action, const std::function<void()>& body)
{
    ui::ActionBoundary::perform(action, this, body);
}

void HostEffectsWindow::refresh()
{
    m_refreshing = true;
    {
        // Each blocker lasts to the end of its braces, so clearing and refilling a control sends
        // no signals from it.
        const QSignalBlocker block(m_rowPopup);
        m_rowPopup->clear();
        const auto titles = m_presenter.rowTitles();
        for (std::size_t i = 0; i < titles.size(); ++i) {
            m_rowPopup->addItem(QString::fromStdString(titles[i]));
            // The separator goes in once, after the first title, and only when song rows follow.
            // From then on each row's pop-up index is one higher than its presenter index.
            if (i == 0 && titles.size() > 1)
                m_rowPopup->insertSeparator(1);
        }
        const int row = m_presenter.currentRowIndex();
        // Nothing shown (-1) and the master row (0) keep their index; presenter row 1 becomes
        // pop-up index 2, past the separator.
        m_rowPopup->setCurrentIndex(row <= 0 ? row : row + 1);
    }
    {
        const QSignalBlocker block(m_effects);
        m_effects->clear();
        for (const std::string& name : m_presenter.effectNames())
            m_effects->addItem(QString::fromStdString(name));
        // Both sides count effects from 0, so no shift is needed here; -1 leaves no row current.
        m_effects->setCurrentRow(m_presenter.chosenEffect());
    }
    {
        const QSignalBlocker block(m_presetPopup);
        m_presetPopup->clear();
        // A combo box uses a standard item model unless given another. It is needed to disable
        // single entries, which the combo box itself does not offer.
        auto* model = qobject_cast<QStandardItemModel*>(m_presetPopup->model());
        int current = -1;
        for (const auto& item : m_presenter.presetItems()) {
            // Three spaces for each folder level: a preset two folders deep is indented by six.
            const QString indent(item.depth * 3, QChar(' '));
            m_presetPopup->addItem(
                indent + QString::fromStdString(item.title), item.preset ? presetData(*item.preset) : QVariant());
            if (!item.preset && model)
                model->item(m_presetPopup->count() - 1)->setEnabled(false);
            if (item.current)
                current = m_presetPopup->count() - 1;
        }
        // Set even when it is -1: adding the first item to an empty combo box makes that item
        // current, which would show a heading as if it were the effect's preset.
        m_presetPopup->setCurrentIndex(current);
    }
    // These controls act on the chosen effect, so they are enabled only while there is one.
    const bool chosen = m_presenter.chosenEffectObject() != nullptr;
    m_presetPopup->setEnabled(chosen);
    m_remove->setEnabled(chosen);
    m_savePreset->setEnabled(chosen);
    m_managePresets->setEnabled(chosen);
    m_refreshing = false;
}
