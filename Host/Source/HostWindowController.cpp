#include "Host/HostWindowController.h"

#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Host/HostController.h"
#include "Host/HostDocument.h"
#include "Host/HostSongPresenter.h"
#include "Plinthe/Support/LocalizedString.h"
#include "UI/Application/ActionBoundary.h"

foundation::Ref<HostWindowController> HostWindowController::create()
{
    return foundation::Ref<HostWindowController>(new HostWindowController());
}

HostWindowController::~HostWindowController() = default;

HostDocument* HostWindowController::hostDocument() const { return dynamic_cast<HostDocument*>(document()); }

QMainWindow* HostWindowController::loadWindow()
{
    auto* window = new QMainWindow;
    window->setObjectName("songWindow");
    auto* content = new QWidget(window);
    auto* layout = new QVBoxLayout(content);
    auto* hint = new QLabel(QString::fromStdString(LocalizedString::forKey("HOST_ROWS_HINT")), content);
    hint->setWordWrap(true);
    m_rows = new QTreeWidget(content);
    m_rows->setObjectName("rowList");
    m_rows->setHeaderLabels({ QString::fromStdString(LocalizedString::forKey("HOST_ROW_COLUMN")),
        QString::fromStdString(LocalizedString::forKey("HOST_EFFECTS_COLUMN")) });
    m_rows->setRootIsDecorated(false);
    m_rows->setUniformRowHeights(true);
    m_rows->setAlternatingRowColors(true);
    m_rows->header()->setStretchLastSection(true);
    m_rows->header()->resizeSection(0, 200);
    layout->addWidget(hint);
    layout->addWidget(m_rows);
    window->setCentralWidget(content);
    window->resize(640, 420);
    return window;
}

void HostWindowController::windowDidLoad()
{
    setFrameAutosaveName("SongWindow");
    m_presenter = std::make_unique<HostSongPresenter>(hostDocument());
    m_presenter->setChangeHandler([this] { refresh(); });
    QObject::connect(m_rows, &QTreeWidget::currentItemChanged, m_rows, [this](QTreeWidgetItem* item) {
        if (!item)
            return;
        ui::ActionBoundary::perform("Choose Row", window(),
            [this, index = m_rows->indexOfTopLevelItem(item)] { m_presenter->chooseRow(index); });
    });
    QObject::connect(m_rows, &QTreeWidget::itemActivated, m_rows, [this] {
        ui::ActionBoundary::perform("Show Effects", window(), [this] {
            if (HostController* host = HostController::shared())
                host->showEffects(hostDocument());
        });
    });
    refresh();
}

void HostWindowController::refresh()
{
    if (!m_rows || !m_presenter)
        return;
    const QSignalBlocker block(m_rows);
    const auto rows = m_presenter->rows();
    while (m_rows->topLevelItemCount() > int(rows.size()))
        delete m_rows->takeTopLevelItem(m_rows->topLevelItemCount() - 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QTreeWidgetItem* item = m_rows->topLevelItem(int(i));
        if (!item)
            item = new QTreeWidgetItem(m_rows);
        item->setText(0, QString::fromStdString(rows[i].name));
        item->setText(1, QString::fromStdString(rows[i].effects));
    }
    m_rows->setCurrentItem(m_rows->topLevelItem(m_presenter->chosenRow()));
}

void HostWindowController::windowDidBecomeKey()
{
    ui::ActionBoundary::perform("Choose Song", window(), [this] {
        if (HostDocument* song = hostDocument()) {
            song->makeCurrent();
            if (HostController* host = HostController::shared())
                host->documentBecameKey(song);
        }
    });
}

void HostWindowController::windowWillClose() { m_presenter.reset(); }
