/*
 * Builds the loop browser's window from Qt widgets and carries out what its presenter,
 * FileBrowser, asks through the view interface. The constructor has the controller make the
 * window, and build() fills it with the tabs, the file information pane and the transport. User
 * input runs from widget signals or the controller's menu actions through perform() into
 * FileBrowser, which answers by calling the view methods here. A single pane moves between the
 * holders of the three tabs, and a single placeholder in it shows one of three information views
 * at a time. Texts are found by widget object name, so those names tie the building methods to the
 * show methods.
 */
#include "Verdanel/Files/FileBrowserWindow.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Foundation/NotificationCenter.h"
#include "Foundation/UndoManager.h"
#include "Foundation/UserDefaults.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/GainUtilities.h"
#include "Plinthe/Support/LoopConstants.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Documents/WindowController.h"
#include "UI/Documents/WindowFrame.h"
#include "Verdanel/ColorView.h"
#include "Verdanel/DoubleClickableDrvSlider.h"
#include "Verdanel/Files/BrowserText.h"
#include "Verdanel/Files/DirectoryController.h"
#include "Verdanel/Files/DirectoryTables.h"
#include "Verdanel/Files/DraggableImageView.h"
#include "Verdanel/Files/DraggableMovieView.h"
#include "Verdanel/Files/FileBrowser.h"
#include "Verdanel/Files/FileHintImages.h"
#include "Verdanel/Files/FileInfoWindow.h"
#include "Verdanel/Files/MovieHolder.h"
#include "Verdanel/Files/MoviePlayback.h"
#include "Verdanel/Files/SearchView.h"
#include "Verdanel/VerdanelAppearance.h"

namespace {

QString browserText(const char* key) { return QString::fromStdString(BrowserText::localized(key)); }

// The position in this table is the tab's index everywhere: in the tab widget, in m_topViews and
// in m_holders. A change of order here needs the same change in the tops and titles arrays of
// build().
constexpr const char* kTabIdentifiers[]
    = { FileBrowser::kComputerTab, FileBrowser::kFavoritesTab, FileBrowser::kSearchTab };

// Actions the controller claims while it has an owner. Each needs its own branch in
// performAction(), otherwise the claimed action would fall through to the base class there.
constexpr const char* kMenuActions[]
    = { "addFavorite:", "removeFavorite:", "revealInFileViewer:", "openInEditor:", "replaceSelectedLoops:" };

// Turns a tab identifier into its index, or -1 for an unknown one. selectTab() and
// putPaneIntoHolder() check for -1; makeTabPage() and tabTopView() index with the result directly
// and so need a known identifier.
int tabIndexOf(const std::string& identifier)
{
    for (int i = 0; i < 3; ++i)
        if (identifier == kTabIdentifiers[i])
            return i;
    return -1;
}

// The stored text of a frame under the platform's key for the name.
std::string storedFrameKey(const std::string& name) { return "NSWindow Frame " + name; }

} // namespace

// Hands the window out as the plain view interface, so that the caller needs no knowledge of the
// widgets.
std::unique_ptr<FileBrowserView> makeFileBrowserWindow(FileBrowser& browser)
{
    return std::make_unique<FileBrowserWindow>(browser);
}

// The browser's panel: a cancel request (Escape) leaves it open, and a new width draws the
// waveform again at that width.
class FileBrowserWindow::Panel : public QMainWindow {
public:
    explicit Panel(FileBrowserWindow& owner)
        : m_owner(owner)
    {
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Accepting the event ends its journey here, so Escape reaches neither QMainWindow nor a
        // parent widget.
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QMainWindow::keyPressEvent(event);
    }
    // Runs for changes of height as well as width. drawWaveform() returns early when the waveform
    // widget does not exist yet or its view is not the one shown, so no check is needed here.
    void resizeEvent(QResizeEvent* event) override
    {
        QMainWindow::resizeEvent(event);
        m_owner.drawWaveform();
    }

private:
    FileBrowserWindow& m_owner;
};

// The window's controller: it makes the window, names it, and takes the menu actions of the
// responder chain to the browser.
class FileBrowserWindow::Controller : public ui::WindowController {
public:
    explicit Controller(FileBrowserWindow& owner)
        : m_owner(&owner)
    {
    }
    // The controller can be held by others for longer than the FileBrowserWindow lives. With the
    // pointer cleared, the action methods fall back to the base class, validation answers true and
    // closing reports nothing.
    void detach() { m_owner = nullptr; }

    // The document's name is ignored: the window has the same localized title whatever document is
    // current.
    std::string windowTitleForDocumentDisplayName(const std::string&) override
    {
        return BrowserText::localized("Loop Browser");
    }

    bool respondsToAction(std::string_view action) const override
    {
        if (!m_owner)
            return ui::WindowController::respondsToAction(action);
        for (const char* menuAction : kMenuActions)
            if (action == menuAction)
                return true;
        // Undo and redo are claimed only while the browser has an undo manager; without one the
        // answer is no and the base class is not asked.
        if (action == "undo:" || action == "redo:")
            return m_owner->m_browser.windowWillReturnUndoManager() != nullptr;
        return ui::WindowController::respondsToAction(action);
    }

    void performAction(std::string_view action, foundation::Object* sender) override
    {
        if (!m_owner)
            return ui::WindowController::performAction(action, sender);
        FileBrowser& browser = m_owner->m_browser;
        // The body captures the local variables by reference, so it must run before perform()
        // returns. The undo manager is looked up only after the five menu actions fail to match;
        // when it is null, "undo:" and "redo:" end in the last branch and go to the base class.
        m_owner->perform(action, [&] {
            if (action == "addFavorite:")
                browser.addFavorite(sender);
            else if (action == "removeFavorite:")
                browser.removeFavorite(sender);
            else if (action == "revealInFileViewer:")
                browser.revealInFileViewer(sender);
            else if (action == "openInEditor:")
                browser.openInEditor(sender);
            else if (action == "replaceSelectedLoops:")
                browser.replaceSelectedLoops(sender);
            else if (foundation::UndoManager* undo = browser.windowWillReturnUndoManager(); undo && action == "undo:")
                undo->undo();
            else if (undo && action == "redo:")
                undo->redo();
            else
                ui::WindowController::performAction(action, sender);
        });
    }

    // Only undo and redo depend on state, here on whether the manager exists and has something to
    // undo or redo. Other items answer true, also when the owner has gone.
    bool validateMenuItem(const ui::MenuItem& item) override
    {
        if (!m_owner)
            return true;
        foundation::UndoManager* undo = m_owner->m_browser.windowWillReturnUndoManager();
        if (item.action() == "undo:")
            return undo && undo->canUndo();
        if (item.action() == "redo:")
            return undo && undo->canRedo();
        return true;
    }

protected:
    // build() returns the new window and also stores it in m_window, through which the rest of the
    // class reaches it.
    QMainWindow* loadWindow() override { return m_owner->build(); }
    // The browser hears of the closing through the same perform() as a menu action; after detach()
    // nobody is told.
    void windowWillClose() override
    {
        if (m_owner)
            m_owner->perform("windowWillClose:", [this] { m_owner->m_browser.windowWillClose(); });
    }

private:
    FileBrowserWindow* m_owner;
};

// The window is made in the body and not in the initializer list, because build() fills many
// members and they must all have been initialized by then. View methods such as setGainPosition()
// use their widgets without a null check and rely on this having happened.
FileBrowserWindow::FileBrowserWindow(FileBrowser& browser)
    : m_browser(browser)
    , m_controller(foundation::make<Controller>(*this))
{
    m_controller->window();
}

// The order matters: first cut the ways by which something could still call into this object, then
// delete the widgets, and last free the tables object that made some of them.
FileBrowserWindow::~FileBrowserWindow()
{
    // The observer's callback captures this object, so it must not outlive it.
    m_waveformObserver.remove();
    m_controller->detach();
    // The widgets go with the window, whoever still holds its controller; what they report while
    // they go reaches no one.
    if (m_tabs)
        QObject::disconnect(m_tabs, nullptr, nullptr, nullptr);
    if (m_directoryTables)
        m_directoryTables->detach();
    // The tab views made by m_directoryTables are deleted here while that object still exists; it
    // is freed only on the next line. Deleting a null window does nothing.
    delete m_window.data();
    m_directoryTables.reset();
}

QMainWindow* FileBrowserWindow::window() const { return m_window.data(); }

// The common way into the browser for the signal handlers below, for the directory tables and for
// the controller. It passes the action's name and the window along with the body to the action
// boundary.
void FileBrowserWindow::perform(std::string_view action, const std::function<void()>& body)
{
    ui::ActionBoundary::perform(action, m_window.data(), body);
}

// Creates the widgets in the order in which they need each other: the window, the tables, the
// pane, the tab pages with their holders, then the transport. The pane's height can be set only
// once the holders exist.
QMainWindow* FileBrowserWindow::build()
{
    auto* panel = new Panel(*this);
    // Stored before the rest is built, since makePane() gives the pane this window as its parent.
    m_window = panel;
    panel->setObjectName(QStringLiteral("fileBrowser"));
    auto* content = new ColorView(panel);
    content->setColor(toQColor(LoopExtrasViewBackgroundColor));
    panel->setCentralWidget(content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    // The tables get perform() as a callback, so their actions take the same path as those of the
    // window's own widgets.
    m_directoryTables = std::make_unique<DirectoryTables>(*m_browser.directoryController(),
        [this](std::string_view action, const std::function<void()>& body) { perform(action, body); });
    m_tabs = new QTabWidget(content);
    m_tabs->setObjectName(QStringLiteral("tabView"));
    m_tabs->setDocumentMode(false);
    m_pane = makePane();
    m_searchView = new SearchView(*m_browser.searchController(), content);
    // The tab page already has margins of 6 around its content; the search view's own would add to
    // them.
    m_searchView->layout()->setContentsMargins(0, 0, 0, 0);
    // Same order as kTabIdentifiers, because the loop below pairs the two by index.
    QWidget* tops[3] = { m_directoryTables->makeTabView(DirectoryControllerView::kComputer, content),
        m_directoryTables->makeTabView(DirectoryControllerView::kFavorites, content), m_searchView };
    const char* titles[3] = { "&Computer", "F&avorites", "&Search" };
    for (int i = 0; i < 3; ++i)
        m_tabs->addTab(makeTabPage(kTabIdentifiers[i], tops[i]), browserText(titles[i]));
    // Connected after the pages are added: QTabWidget emits currentChanged when the first page
    // goes in, and that must not run the presenter's tab switch while the window is still being
    // built.
    QObject::connect(m_tabs, &QTabWidget::currentChanged, m_tabs, [this](int index) {
        perform("tabView:didSelectTabViewItem:", [this] { m_browser.tabViewDidSelectTabViewItem(); });
        // The keyboard goes on in the tab's list.
        if (index >= 0 && m_window && m_window->isActiveWindow())
            m_topViews[index]->setFocus();
    });
    layout->addWidget(m_tabs, 1);
    layout->addWidget(makeTransport());

    // The pane starts collapsed, in no holder until the browser puts it in one.
    m_pane->hide();
    // Item 0 of the pane's layout is the header row, so the collapsed height is the height the
    // header asks for plus that of the small loop view.
    m_paneHeight = float(m_pane->layout()->itemAt(0)->sizeHint().height() + kSmallViewHeight);
    // Gives all three holders the same height, including those without the pane, so the lists
    // above them have the same room on every tab.
    setPaneHeight(m_paneHeight);
    panel->resize(460, 700);
    panel->setMinimumSize(380, 480);
    return panel;
}

// Makes a page with the tab's own view on top, which takes the spare height, and an empty holder
// below for the pane. The page's object name is the identifier, which selectedTabIdentifier()
// reads back. The page has no parent yet; addTab() takes it over.
QWidget* FileBrowserWindow::makeTabPage(const char* identifier, QWidget* topView)
{
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(identifier));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    // Used as an array index without a check: the identifier must be one from kTabIdentifiers.
    const int index = tabIndexOf(identifier);
    m_topViews[index] = topView;
    topView->setParent(page);
    layout->addWidget(topView, 1);
    auto* holder = new QWidget(page);
    holder->setObjectName(QString::fromLatin1(identifier) + QStringLiteral("Holder"));
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    m_holders[index] = holder;
    layout->addWidget(holder);
    return page;
}

// The identifier must be that of an existing tab, since there is no null or default view to answer
// with.
QWidget& FileBrowserWindow::tabTopView(const std::string& identifier) const
{
    return *m_topViews[tabIndexOf(identifier)];
}

// Makes an empty or preset value label. The name given here is the one paneText() looks for, so it
// must be unique among the labels of the whole window, as with "size" and "movieSize".
QLabel* FileBrowserWindow::addField(QWidget* view, const char* name, const std::string& text)
{
    auto* label = new QLabel(QString::fromStdString(text), view);
    label->setObjectName(QString::fromLatin1(name));
    // Texts can come from a file's own information; as plain text, angle brackets in them show as
    // characters and are not read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(40);
    // With the Ignored policy a long text does not push the window wider; the label takes the
    // width the layout leaves it, at least 40.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// Searches all descendants of the window, hidden ones too, so a text can be set while its view is
// out of sight. This works because the pane stays a descendant of the window even when it is in no
// holder. Null when the window or the label does not exist.
QLabel* FileBrowserWindow::paneText(const char* name) const
{
    return m_window ? m_window->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
}

// Builds the header row with the disclosure button and location, then the placeholder with its
// three views. The header must stay the first item, because build() measures item 0 for the
// collapsed height.
QWidget* FileBrowserWindow::makePane()
{
    auto* pane = new QWidget(m_window);
    pane->setObjectName(QStringLiteral("fileInfoView"));
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto* header = new QWidget(pane);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    m_disclosure = new QToolButton(header);
    m_disclosure->setObjectName(QStringLiteral("disclosureButton"));
    m_disclosure->setCheckable(true);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setText(browserText("&Info"));
    m_disclosure->setArrowType(Qt::RightArrow);
    m_disclosure->setToolTip(browserText("Shows or hides the file's details"));
    // clicked comes from the user and not from setChecked(), so setDisclosureState() does not call
    // back into the browser.
    QObject::connect(m_disclosure, &QToolButton::clicked, m_disclosure,
        [this] { perform("disclosureBtnClicked:", [this] { m_browser.disclosureBtnClicked(); }); });
    // toggled comes for both the user's click and setDisclosureState(), so the arrow follows the
    // state whichever of them changed it.
    QObject::connect(m_disclosure, &QToolButton::toggled, m_disclosure,
        [this](bool expanded) { m_disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow); });
    headerLayout->addWidget(m_disclosure);
    m_location = new QLineEdit(header);
    m_location->setObjectName(QStringLiteral("filePathText"));
    m_location->setReadOnly(true);
    m_location->setFrame(false);
    // The path can be clicked to select and copy it, but the Tab key passes over it.
    m_location->setFocusPolicy(Qt::ClickFocus);
    m_location->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    headerLayout->addWidget(m_location, 1);
    layout->addWidget(header);

    m_placeholder = new QWidget(pane);
    m_placeholder->setObjectName(QStringLiteral("placeholderView"));
    auto* placeholderLayout = new QVBoxLayout(m_placeholder);
    placeholderLayout->setContentsMargins(0, 0, 0, 0);
    m_infoViews[int(InfoView::kSmallLoop)] = makeSmallView();
    m_infoViews[int(InfoView::kBigLoop)] = makeBigLoopView();
    m_infoViews[int(InfoView::kBigMovie)] = makeBigMovieView();
    // All three views become children of the placeholder although only one is in its layout. That
    // lets paneText() find their labels and has them deleted together with the pane.
    for (QWidget* view : m_infoViews) {
        view->setParent(m_placeholder);
        view->hide();
    }
    // The small view starts in the layout, and m_shownInfoView must name it: swapInfoView() takes
    // out whichever view that member names.
    placeholderLayout->addWidget(m_infoViews[int(InfoView::kSmallLoop)]);
    m_infoViews[int(InfoView::kSmallLoop)]->show();
    layout->addWidget(m_placeholder, 1);
    return pane;
}

QWidget* FileBrowserWindow::makeSmallView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("smallLoopInfoView"));
    // A fixed height sets the minimum and maximum alike; infoViewHeight() relies on this and reads
    // the minimum.
    view->setFixedHeight(kSmallViewHeight);
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(4, 0, 4, 0);
    // Names the header label after its value label with "Header" added, so "smallLength" gets
    // "smallLengthHeader", which showLoopInformation() can then retitle.
    auto add = [&](const char* header, const char* name) {
        auto* label = new QLabel(browserText(header), view);
        label->setObjectName(QString::fromLatin1(name) + QStringLiteral("Header"));
        layout->addWidget(label);
        layout->addWidget(addField(view, name), 1);
    };
    add("Tempo:", "smallTempo");
    add("Key:", "smallKey");
    add("Beats:", "smallLength");
    return view;
}

QWidget* FileBrowserWindow::makeBigLoopView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("bigLoopInfoView"));
    view->setFixedHeight(kBigLoopViewHeight);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(4, 0, 4, 0);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    const struct {
        const char* header;
        const char* name;
    } fields[] = { { "Tempo:", "tempo" }, { "Time Signature:", "timeSignature" }, { "Key:", "key" },
        { "Key Type:", "keyType" }, { "Beats:", "length" }, { "Loop:", "loop" }, { "Sample Rate:", "sampleRate" },
        { "Genre:", "genre" }, { "Bit Depth:", "bitDepth" }, { "Instrument:", "instrument" },
        { "Channels:", "channels" }, { "Author:", "author" }, { "Size:", "size" }, { "Copyright:", "copyright" } };
    int index = 0;
    for (const auto& field : fields) {
        auto* header = new QLabel(browserText(field.header), view);
        header->setObjectName(QString::fromLatin1(field.name) + QStringLiteral("Header"));
        header->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Two fields per row, each taking a header column and a value column. "Loop:" is index 5,
        // which gives row 2 and column 2, with its value in column 3.
        const int row = index / 2, column = (index % 2) * 2;
        grid->addWidget(header, row, column);
        grid->addWidget(addField(view, field.name), row, column + 1);
        ++index;
    }
    // Columns 1 and 3 hold the values and share the spare width; the header columns keep to their
    // texts.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);
    auto* hints = new QHBoxLayout;
    auto* hintsHeader = new QLabel(browserText("Hints:"), view);
    hints->addWidget(hintsHeader);
    m_hint = new QLabel(view);
    m_hint->setObjectName(QStringLiteral("fileHintsImageView"));
    // Twice the size of the hint image; showLoopInformation() scales the picture to this label's
    // size.
    m_hint->setFixedSize(FileHintImages::kWidth * 2, FileHintImages::kHeight * 2);
    hints->addWidget(m_hint);
    hints->addStretch(1);
    layout->addLayout(hints);
    m_waveform = new DraggableImageView(view);
    m_waveform->setObjectName(QStringLiteral("filePreview"));
    m_waveform->setMinimumHeight(60);
    m_waveform->setToolTip(browserText("Drag the waveform to place the file"));
    // The waveform takes the height that the grid and the hint row leave of the view's fixed
    // height.
    layout->addWidget(m_waveform, 1);
    return view;
}

QWidget* FileBrowserWindow::makeBigMovieView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("bigMovieInfoView"));
    view->setFixedHeight(kBigMovieViewHeight);
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(4, 0, 4, 4);
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    const struct {
        const char* header;
        const char* name;
    } fields[] = { { "Type:", "movieType" }, { "Size:", "movieSize" }, { "Created:", "movieCreated" },
        { "Modified:", "movieModified" }, { "Width:", "movieWidth" }, { "Height:", "movieHeight" },
        { "Frame Rate:", "movieFrameRate" } };
    int row = 0;
    for (const auto& field : fields) {
        auto* header = new QLabel(browserText(field.header), view);
        header->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(header, row, 0);
        grid->addWidget(addField(view, field.name), row, 1);
        ++row;
    }
    // After the seven fields row is 7, an empty row that takes the spare height, so the texts stay
    // together at the top.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid, 1);
    m_movieHolder = new MovieHolder(view);
    m_movieHolder->setObjectName(QStringLiteral("moviePreview"));
    // The end of playback is no user action, yet it takes the same path through perform() to the
    // browser.
    m_movieHolder->movieView()->setPlayedToEndHandler(
        [this] { perform("moviePlayedToItsEnd", [this] { m_browser.moviePlayedToItsEnd(); }); });
    layout->addWidget(m_movieHolder, 1);
    return view;
}

QWidget* FileBrowserWindow::makeTransport()
{
    auto* transport = new QWidget;
    auto* layout = new QHBoxLayout(transport);
    layout->setContentsMargins(0, 0, 0, 0);
    QStyle* style = QApplication::style();
    m_start = new QPushButton(style->standardIcon(QStyle::SP_MediaPlay), browserText("&Play"), transport);
    m_start->setObjectName(QStringLiteral("startPreviewButton"));
    m_start->setAutoDefault(false);
    QObject::connect(m_start, &QPushButton::clicked, m_start,
        [this] { perform("startPreviewButtonClicked:", [this] { m_browser.startPreviewButtonClicked(); }); });
    m_stop = new QPushButton(style->standardIcon(QStyle::SP_MediaStop), browserText("St&op"), transport);
    m_stop->setObjectName(QStringLiteral("stopPreviewButton"));
    m_stop->setAutoDefault(false);
    QObject::connect(m_stop, &QPushButton::clicked, m_stop,
        [this] { perform("stopPreview:", [this] { m_browser.stopPreview(); }); });
    layout->addWidget(m_start);
    layout->addWidget(m_stop);
    layout->addSpacing(12);
    auto* gainLabel = new QLabel(browserText("&Gain:"), transport);
    layout->addWidget(gainLabel);
    m_gainSlider = new DoubleClickableDrvSlider(Qt::Horizontal, transport);
    m_gainSlider->setObjectName(QStringLiteral("previewGainSlider"));
    m_gainSlider->setMinimumWidth(100);
    // A label takes no focus itself; as its buddy, the slider gets it when the label's shortcut is
    // pressed.
    gainLabel->setBuddy(m_gainSlider);
    QObject::connect(m_gainSlider, &NSDrvSlider::triggered, m_gainSlider,
        [this] { perform("setPreviewGain:", [this] { m_browser.setPreviewGain(); }); });
    layout->addWidget(m_gainSlider, 1);
    m_gainText = new QLabel(transport);
    m_gainText->setObjectName(QStringLiteral("previewGainText"));
    m_gainText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Reserves the width of "-96 dB" and 6 pixels more, so the slider beside it does not change
    // its length as shorter gain texts come and go.
    m_gainText->setMinimumWidth(QFontMetrics(m_gainText->font()).horizontalAdvance(QStringLiteral("-96 dB")) + 6);
    layout->addWidget(m_gainText);
    m_mute = new QToolButton(transport);
    m_mute->setObjectName(QStringLiteral("previewMuteButton"));
    m_mute->setCheckable(true);
    m_mute->setIcon(style->standardIcon(QStyle::SP_MediaVolumeMuted));
    m_mute->setText(browserText("&Mute"));
    m_mute->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_mute->setToolTip(browserText("Mutes the preview"));
    // Listens to clicked and not toggled, so that setMuteState(), called by the browser, does not
    // come back to it as another toggle.
    QObject::connect(m_mute, &QToolButton::clicked, m_mute,
        [this] { perform("togglePreviewMute:", [this] { m_browser.togglePreviewMute(); }); });
    layout->addWidget(m_mute);
    return transport;
}

// Tabs and pane

std::string FileBrowserWindow::selectedTabIdentifier() const
{
    // Empty when there are no tabs yet or no page is current; otherwise the name that
    // makeTabPage() gave the page.
    const QWidget* page = m_tabs ? m_tabs->currentWidget() : nullptr;
    return page ? page->objectName().toStdString() : std::string();
}

void FileBrowserWindow::selectTab(const std::string& identifier)
{
    // A tab the window does not have (a damaged preference) leaves the selection alone.
    const int index = tabIndexOf(identifier);
    // A real change of index emits currentChanged, which runs the presenter's tab switch; choosing
    // the tab already selected does nothing.
    if (index >= 0)
        m_tabs->setCurrentIndex(index);
}

void FileBrowserWindow::removePaneFromHolder()
{
    // The parent is the holder while the pane is in one. Its layout must let go of the pane first,
    // or it would go on managing a widget that has moved away.
    if (QWidget* holder = m_pane->parentWidget(); holder && holder->layout())
        holder->layout()->removeWidget(m_pane);
    m_pane->hide();
    // The window becomes the parent, which keeps the pane alive and its labels within reach of
    // paneText(). It must stay hidden there, because no layout places it and it would lie over the
    // other widgets.
    m_pane->setParent(m_window);
    m_pane->hide();
}

// With an unknown tab the pane stays where it is.
void FileBrowserWindow::putPaneIntoHolder(const std::string& tabIdentifier)
{
    const int index = tabIndexOf(tabIdentifier);
    if (index < 0)
        return;
    // Adding the pane to the layout also makes the holder its parent. Qt hides a widget that
    // changes its parent, hence the show() that follows.
    m_holders[index]->layout()->addWidget(m_pane);
    m_pane->show();
}

// Exchanges the view in the placeholder and leaves the pane's height alone; that is up to
// setPaneHeight(). Asking for the view already shown does nothing.
void FileBrowserWindow::swapInfoView(InfoView incoming)
{
    if (incoming == m_shownInfoView)
        return;
    QWidget* outgoing = m_infoViews[int(m_shownInfoView)];
    m_placeholder->layout()->removeWidget(outgoing);
    outgoing->hide();
    m_placeholder->layout()->addWidget(m_infoViews[int(incoming)]);
    m_infoViews[int(incoming)]->show();
    m_shownInfoView = incoming;
    // While the big loop view was out of sight, drawWaveform() skipped the picture, so it is drawn
    // now. This must come after m_shownInfoView is set, since drawWaveform() checks it.
    if (incoming == InfoView::kBigLoop)
        drawWaveform();
}

// The views have fixed heights, so the minimum is the real height even for a view that is hidden
// or was never laid out.
float FileBrowserWindow::infoViewHeight(InfoView view) const { return float(m_infoViews[int(view)]->minimumHeight()); }

// Keeps the height as given and rounds only for the widgets: 95.6 is remembered as 95.6 while the
// holders become 96 high.
void FileBrowserWindow::setPaneHeight(float height)
{
    m_paneHeight = height;
    for (QWidget* holder : m_holders)
        if (holder)
            holder->setFixedHeight(int(std::lround(height)));
}

int FileBrowserWindow::disclosureState() const { return m_disclosure->isChecked() ? 1 : 0; }

void FileBrowserWindow::setDisclosureState(int state) { m_disclosure->setChecked(state != 0); }

void FileBrowserWindow::redisplaySelectedTab()
{
    // update() only schedules the repaint; several calls in a row can end in one.
    if (QWidget* page = m_tabs->currentWidget())
        page->update();
}

// Texts

void FileBrowserWindow::showLoopInformation(const LoopFileInformation& info)
{
    // A name without a label is passed over silently, so a misspelt name shows up only as a text
    // that never changes.
    auto set = [this](const char* name, const std::string& text) {
        if (QLabel* label = paneText(name))
            label->setText(QString::fromStdString(text));
    };
    set("smallTempo", info.tempo);
    set("smallKey", info.key);
    set("smallLength", info.length);
    set("tempo", info.tempo);
    set("key", info.key);
    set("length", info.length);
    if (!info.lengthHeader.empty()) {
        set("smallLengthHeader", info.lengthHeader);
        set("lengthHeader", info.lengthHeader);
    }
    set("size", info.size);
    set("bitDepth", info.bitDepth);
    set("channels", info.channels);
    set("genre", info.genre);
    set("instrument", info.instrument);
    set("loop", info.loop);
    set("timeSignature", info.timeSignature);
    set("sampleRate", info.sampleRate);
    set("keyType", info.keyType);
    for (const auto& [name, text] :
        { std::pair { "author", &info.author }, std::pair { "copyright", &info.copyright } })
        if (QLabel* label = paneText(name)) {
            const QString full = QString::fromStdString(*text);
            label->setText(FileInfoWindow::truncatedToWidth(full, *label));
            label->setToolTip(full == QStringLiteral("-") ? QString() : full);
        }
    // An index of 0 or less clears the picture, so the hint of the file shown before does not
    // stay.
    m_hint->setPixmap(info.hintIndex > 0
            ? QPixmap::fromImage(FileHintImages::imageForQuality(info.hintIndex).scaled(m_hint->size()))
            : QPixmap());
    m_hint->setToolTip(QString::fromStdString(info.hintTooltip));
}

void FileBrowserWindow::showMovieInformation(const MovieFileInformation& info)
{
    // Pairs each label name from makeBigMovieView() with its text; the order of the pairs does not
    // matter.
    const std::pair<const char*, const std::string*> texts[] = { { "movieType", &info.type },
        { "movieSize", &info.size }, { "movieCreated", &info.created }, { "movieModified", &info.modified },
        { "movieHeight", &info.height }, { "movieWidth", &info.width }, { "movieFrameRate", &info.frameRate } };
    for (const auto& [name, text] : texts)
        if (QLabel* label = paneText(name))
            label->setText(QString::fromStdString(*text));
}

void FileBrowserWindow::showLocation(const std::string& text, const std::string& tooltip)
{
    m_location->setText(QString::fromStdString(text));
    // setText() leaves the cursor at the end, which would scroll a long path to its tail; position
    // 0 shows its beginning.
    m_location->setCursorPosition(0);
    m_location->setToolTip(QString::fromStdString(tooltip));
}

// Takes on a new source, or none. With a null source no observer is added and drawWaveform()
// clears the picture.
void FileBrowserWindow::showWaveform(AudioSource* source, const std::string& path)
{
    // Must go before the source changes: updates from the earlier source would otherwise still
    // cause a redraw.
    m_waveformObserver.remove();
    m_waveformSource = source;
    m_waveform->setFilePath(QString::fromStdString(path));
    // Listens to this source alone, so that its waveform is drawn again whenever the source
    // announces an update.
    if (source)
        m_waveformObserver = foundation::NotificationCenter::defaultCenter().addObserver(
            LoopDidUpdateAudioWaveform, source, [this](const foundation::Notification&) { drawWaveform(); });
    drawWaveform();
}

// Draws the current source's waveform at the widget's present size. Called for a new source, an
// updated waveform, a resized window and the return of the big loop view.
void FileBrowserWindow::drawWaveform()
{
    // The window can be resized before makeBigLoopView() has made the widget.
    if (!m_waveform)
        return;
    // Checked before the test for the shown view, so the picture is cleared even while hidden and
    // an old waveform cannot reappear with the view.
    if (!m_waveformSource) {
        m_waveform->setImage(QImage());
        return;
    }
    // Drawn only where it shows; a view not yet laid out takes the width it will have.
    if (m_shownInfoView != InfoView::kBigLoop)
        return;
    // Leaves a margin of 20 across and 4 down. A widget 440 by 90 gives a picture of 420 by 86;
    // one not yet laid out, say 30 wide and 20 high, counts as 100 by 60 and gives 80 by 56, so
    // the size is never zero or negative.
    const QSize size(std::max(m_waveform->width(), 100) - 20, std::max(m_waveform->height(), 60) - 4);
    m_waveform->setImage(FileInfoWindow::waveformPicture(*m_waveformSource, size));
}

// Transport

void FileBrowserWindow::setPreviewButtonEnabled(Button button, bool enabled)
{
    (button == Button::kStart ? m_start : m_stop)->setEnabled(enabled);
}

bool FileBrowserWindow::isPreviewButtonEnabled(Button button) const
{
    // Qt also answers false here while a parent of the button is disabled, whatever was last set.
    return (button == Button::kStart ? m_start : m_stop)->isEnabled();
}

void FileBrowserWindow::setGainRange(float minimum, float maximum)
{
    // The movie's loudness function below captures the same range by value, as it is called long
    // after this method returns. A new range therefore has to come through here, so that slider
    // and movie keep agreeing.
    m_gainSlider->setMinValue(minimum);
    m_gainSlider->setMaxValue(maximum);
    // The browser gives the movie its volume as a share of the slider's travel: the movie is heard at
    // the gain in dB that the slider shows for that place, as an audio file is.
    if (m_movieHolder)
        m_movieHolder->movieView()->setLoudness([minimum, maximum](float volume) {
            // Zero volume means silence and not the gain at the slider's lowest place. Written as
            // a negation, the test also catches a NaN, which would fail any comparison.
            if (!(volume > 0.0f))
                return 0.0f;
            // Turns the share back into a slider position: with a range of 0 to 2, a volume of 0.5
            // is position 1. taperGain() then gives the decibels for that position.
            const float decibels = taperGain(minimum + volume * (maximum - minimum));
            // Decibels to a linear factor: 0 dB gives 1, -20 dB gives 0.1 and +6 dB about 2, with
            // kMaxGain as the upper limit.
            return std::min(MoviePlayback::kMaxGain, std::pow(10.0f, decibels / 20.0f));
        });
}

float FileBrowserWindow::gainPosition() const { return float(m_gainSlider->doubleValue()); }

void FileBrowserWindow::setGainPosition(float position) { m_gainSlider->setDoubleValue(position); }

float FileBrowserWindow::setGainDefault(float position)
{
    m_gainSlider->setDefaultValue(position);
    // Read back from the slider and not from the argument, since the slider may have settled on
    // another value.
    return float(m_gainSlider->defaultValue());
}

void FileBrowserWindow::setGainText(const std::string& text) { m_gainText->setText(QString::fromStdString(text)); }

int FileBrowserWindow::muteState() const { return m_mute->isChecked() ? 1 : 0; }

void FileBrowserWindow::setMuteState(int state) { m_mute->setChecked(state != 0); }

// Null until makeBigMovieView() has made the holder; callers must check for it.
MovieViewControls* FileBrowserWindow::movieView() { return m_movieHolder ? m_movieHolder->movieView() : nullptr; }

void FileBrowserWindow::setMovieSource(VideoSource* source)
{
    if (m_movieHolder)
        m_movieHolder->setVideoSource(source);
}

VideoSource* FileBrowserWindow::movieSource() const
{
    // The movie view itself is asked, so there is no second copy of the source here to keep in
    // step.
    return m_movieHolder ? m_movieHolder->movieView()->videoSource() : nullptr;
}

// The window

bool FileBrowserWindow::restoreFrame(const std::string& name)
{
    // Asked before the autosave name is set, so the answer tells whether a frame was on record
    // beforehand, whatever setting the name does.
    const bool stored = ui::WindowFrame::stored(name).has_value();
    m_controller->setFrameAutosaveName(name);
    return stored;
}

void FileBrowserWindow::saveFrame(const std::string& name)
{
    // A maximized, full screen or hidden window is not recorded, so the stored frame stays the
    // last one of an ordinary visible window.
    if (!m_window || m_window->isMaximized() || m_window->isFullScreen() || !m_window->isVisible())
        return;
    const std::string frame = ui::WindowFrame::stringFromFrame(ui::WindowFrame::of(*m_window));
    // An empty text would replace a usable frame, so the earlier entry is kept instead.
    if (!frame.empty())
        foundation::UserDefaults::standardUserDefaults().setString(storedFrameKey(name), frame);
}

foundation::Rect FileBrowserWindow::firstScreenVisibleFrame() const
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    // With no screen attached there is no first one to ask; a fixed area still gives the caller
    // something to place the window in.
    if (screens.isEmpty())
        return { 0.0f, 0.0f, 1024.0f, 768.0f };
    // The available area leaves out what the desktop reserves, such as a task bar or menu bar.
    const QRect visible = screens.front()->availableGeometry();
    return { float(visible.x()), float(visible.y()), float(visible.width()), float(visible.height()) };
}

foundation::Rect FileBrowserWindow::windowFrame() const
{
    // Needs an existing window, as does setWindowFrame(); neither checks for null.
    const QRect frame = ui::WindowFrame::of(*m_window);
    return { float(frame.x()), float(frame.y()), float(frame.width()), float(frame.height()) };
}

void FileBrowserWindow::setWindowFrame(const foundation::Rect& frame)
{
    // The conversion to int cuts off fractions: 100.7 becomes 100.
    ui::WindowFrame::restore(*m_window, QRect(int(frame.x), int(frame.y), int(frame.width), int(frame.height)));
}

void FileBrowserWindow::showWindow()
{
    m_controller->showWindow();
    // The focus goes to the tab's own view only when no widget in the window has it yet, so
    // showing the window again keeps the user's place. The window has to be shown before this.
    if (const int index = m_tabs->currentIndex(); index >= 0 && !m_window->focusWidget())
        m_topViews[index]->setFocus();
}
