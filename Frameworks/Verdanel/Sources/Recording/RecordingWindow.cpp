/*
 * Builds the recording dialog's shared controls and ties them to a presenter. A user's action goes
 * through perform() to the presenter, which changes its state and calls back refresh(); that
 * copies the state into the controls, with m_filling set so that the copying is not taken for a
 * new action. A subclass must attach its presenter before the window is set up or used. The window
 * also runs the modal loop, holds alerts back until it is visible, and decides in closeWindow()
 * alone whether it may go.
 */
#include "Verdanel/Recording/RecordingWindow.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "UI/Application/ActionBoundary.h"
#include "UI/Controls/TextField.h"
#include "UI/Dialogs/DialogService.h"
#include "UI/Documents/WindowFrame.h"
#include "Verdanel/DoubleClickableDrvSlider.h"
#include "Verdanel/Recording/AvailableSpaceBar.h"
#include "Verdanel/Recording/RecordingTexts.h"
#include "Verdanel/Recording/VUMeterView.h"
#include "Verdanel/ValidNumberFormatter.h"
#include "Verdanel/VerdanelBundle.h"

namespace {

QString windowText(const char* key) { return QString::fromStdString(recordingtexts::text(key)); }

// Long enough for the meters to read, low enough to sit beside a menu.
constexpr QSize kMeterSize(240, 14);

} // namespace

// Builds and connects the controls but shows no state yet: there is no presenter at this point.
// The slots use m_presenter without testing it, so attach() has to come before the user can reach
// a control.
RecordingWindow::RecordingWindow(const QString& title, const QString& objectName, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setObjectName(objectName);
    setModal(true);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    auto label = [this, grid](const char* key, int row, QWidget* buddy) {
        auto* text = new QLabel(windowText(key), this);
        text->setBuddy(buddy);
        grid->addWidget(text, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    };

    m_inputMenu = new QComboBox(this);
    m_inputMenu->setObjectName(QStringLiteral("inputMenu"));
    // The width follows this count of characters and not the longest entry, so a device with a
    // long name does not widen the window.
    m_inputMenu->setMinimumContentsLength(22);
    m_inputMenu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_monitorMenu = new QComboBox(this);
    m_monitorMenu->setObjectName(QStringLiteral("monitorMenu"));
    m_monitorMenu->setMinimumContentsLength(22);
    m_monitorMenu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_leftMeter = new VUMeterView(kMeterSize, this);
    m_leftMeter->setObjectName(QStringLiteral("leftMeter"));
    m_rightMeter = new VUMeterView(kMeterSize, this);
    m_rightMeter->setObjectName(QStringLiteral("rightMeter"));
    label("&Input:", 0, m_inputMenu);
    grid->addWidget(m_inputMenu, 0, 1);
    grid->addWidget(new QLabel(windowText("L"), this), 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(m_leftMeter, 0, 3, Qt::AlignVCenter);
    label("&Monitor:", 1, m_monitorMenu);
    grid->addWidget(m_monitorMenu, 1, 1);
    grid->addWidget(new QLabel(windowText("R"), this), 1, 2, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(m_rightMeter, 1, 3, Qt::AlignVCenter);

    m_gainSlider = new DoubleClickableDrvSlider(Qt::Horizontal, this);
    m_gainSlider->setObjectName(QStringLiteral("gainSlider"));
    m_gainText = new ui::TextField(this);
    m_gainText->setObjectName(QStringLiteral("gainText"));
    m_gainText->setAlignment(Qt::AlignRight);
    // Room for the widest text expected, plus 16 pixels for the field's frame and margins; the
    // fixed width keeps the slider from moving as the digits change.
    m_gainText->setFixedWidth(m_gainText->fontMetrics().horizontalAdvance(QStringLiteral("-888.88")) + 16);
    auto* gainRow = new QHBoxLayout;
    gainRow->addWidget(m_gainSlider, 1);
    gainRow->addWidget(m_gainText);
    gainRow->addWidget(new QLabel(windowText("dB"), this));
    label("&Gain:", 2, m_gainSlider);
    grid->addLayout(gainRow, 2, 1);
    m_muteButton = new QCheckBox(windowText("M&ute song while recording"), this);
    m_muteButton->setObjectName(QStringLiteral("muteButton"));
    grid->addWidget(m_muteButton, 2, 3);

    m_nameText = new QLineEdit(this);
    m_nameText->setObjectName(QStringLiteral("nameText"));
    m_nameWarning = new QLabel(this);
    m_nameWarning->setObjectName(QStringLiteral("nameWarning"));
    m_nameWarning->setFixedSize(18, 18);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(m_nameText, 1);
    nameRow->addWidget(m_nameWarning);
    label("&Name:", 3, m_nameText);
    grid->addLayout(nameRow, 3, 1);

    m_spaceBar = new AvailableSpaceBar(this);
    m_spaceBar->setObjectName(QStringLiteral("availableSpaceBar"));
    m_spaceBar->setFixedHeight(14);
    // This text goes to the bar's model unfilled: its placeholders are numbered, and
    // recordingtexts::filled() does not look for that kind.
    m_spaceBar->model().setToolTipStringFormat(recordingtexts::text("%1$@: %2$@ free of %4$@ (%6$@)"));
    m_spaceText = new QLabel(windowText("%2$@ free on %1$@"), this);
    m_spaceText->setObjectName(QStringLiteral("availableSpaceText"));
    m_spaceBar->setDisplayLabel(m_spaceText);
    grid->addWidget(new QLabel(windowText("Free space:"), this), 4, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(m_spaceBar, 4, 1, Qt::AlignVCenter);
    grid->addWidget(m_spaceText, 4, 2, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
    grid->setColumnStretch(1, 1);

    m_settingsButton = new QPushButton(windowText("Se&ttings\u2026"), this);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    // A push button in a QDialog is an auto-default one unless told otherwise, and Return could
    // then open the settings.
    m_settingsButton->setAutoDefault(false);
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->addWidget(m_settingsButton);
    m_buttonRow->addStretch(1);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 16, 16, 14);
    m_layout->setSpacing(14);
    m_layout->addLayout(grid);
    m_layout->addLayout(m_buttonRow);

    // The box's index is handed on as the presenter's menu index. That holds because fillMenu()
    // adds one row for each menu item, separators included.
    connect(m_inputMenu, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (!m_filling && index >= 0)
            perform("Choose Input Device", [&] { m_presenter->inputDeviceChanged(std::size_t(index)); });
    });
    connect(m_monitorMenu, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (!m_filling && index >= 0)
            perform("Choose Monitor Device", [&] { m_presenter->monitorDeviceChanged(std::size_t(index)); });
    });
    connect(m_gainSlider, &NSDrvSlider::triggered, this, [this](NSDrvSlider* slider) {
        perform("Change Gain", [&] { m_presenter->gainSliderChanged(slider->doubleValue()); });
    });
    connect(m_gainText, &ui::TextField::triggered, this, [this](ui::TextField* field) {
        perform("Change Gain", [&] { m_presenter->gainTextChanged(field->text().toStdString()); });
    });
    // A text the formatter refused ends editing without an action: the slider's gain comes back.
    connect(m_gainText, &QLineEdit::editingFinished, this, [this] {
        // After an accepted value refresh() has already made the two texts equal, so nothing is
        // sent twice. If the field holds "abc", they differ: the presenter cannot parse it, keeps
        // its gain and writes that back.
        if (m_gainText->text().toStdString() != m_presenter->gainText())
            perform("Change Gain", [&] { m_presenter->gainTextChanged(m_gainText->text().toStdString()); });
    });
    // toggled() also fires when refresh() calls setChecked(), unlike clicked(); without the
    // m_filling test a state coming from the presenter would be sent back to it as a user's
    // action.
    connect(m_muteButton, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_filling)
            perform("Mute Song", [&] { m_presenter->muteTimelineChanged(on); });
    });
    // textEdited() is silent when refresh() calls setText(), so a name corrected by the presenter
    // does not come back here as another edit.
    connect(m_nameText, &QLineEdit::textEdited, this,
        [this](const QString& text) { perform("Name Recording", [&] { m_presenter->setName(text.toStdString()); }); });
    connect(m_settingsButton, &QPushButton::clicked, this, [this] { showSettings(); });
}

RecordingWindow::~RecordingWindow() = default;

void RecordingWindow::attach(RecordingWindowPresenter& presenter) { m_presenter = &presenter; }

// Tears down a presenter that closeWindow() has not torn down, then forgets it. From then on
// refresh() and deviceMenusChanged() return at once, so a late call does not reach a presenter
// that its owner is destroying.
void RecordingWindow::detach()
{
    if (m_presenter && m_presenter->isSetUp())
        m_presenter->tearDown();
    m_presenter = nullptr;
}

void RecordingWindow::addContent(QWidget* content, int stretch)
{
    // The button row is the layout's last item and has to stay so. With the grid and the row there
    // (count 2) the first view goes in at 1; the next one, at count 3, goes in at 2, below the
    // first.
    m_layout->insertWidget(m_layout->count() - 1, content, stretch);
}

bool RecordingWindow::perform(const char* action, const std::function<void()>& body, const std::string& path)
{
    return ui::ActionBoundary::perform(action, this, [&] {
        if (path.empty()) {
            body();
        } else {
            // The subject has to be alive while the body runs, which is why the call is repeated
            // inside this block instead of following it.
            ui::ActionSubject subject(path);
            body();
        }
    });
}

bool RecordingWindow::setUpWindow()
{
    if (!perform("Open Recording Window", [this] { m_presenter->setup(); })) {
        // A setup that failed part of the way may already have made its front end and taken over
        // the song's transport, so it is undone before the window is given up.
        if (m_presenter->isSetUp())
            m_presenter->tearDown();
        return false;
    }
    // The size is taken after setup(), when the menus and texts are filled, and the centring below
    // uses that size. The size hint as minimum keeps the controls from being squeezed.
    adjustSize();
    setMinimumSize(sizeHint());
    // Centred on the screen until the user has put it somewhere.
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    // Comes after the centring, so that a remembered frame is not overwritten by move(). The
    // object name is the key, so windows with different names keep separate frames.
    ui::WindowFrame::autosave(*this, objectName().toStdString());
    setWindowModality(Qt::ApplicationModal);
    return true;
}

// The 1 is the result closeWindow() passes to done(); a failed set-up gives 0 without the window
// ever showing.
int RecordingWindow::showWindow() { return setUpWindow() ? exec() : 0; }

// The one way out, for Escape, the title bar's close button and the subclasses alike. The order
// counts: ask the presenter, drop the settings sheet that shows its texts, tear it down, then end
// the modal loop.
bool RecordingWindow::closeWindow()
{
    // Once closed, a further call, such as a close event after done(), answers true without a
    // second teardown.
    if (m_closed)
        return true;
    if (m_presenter && !m_presenter->windowShouldClose()) {
        beep();
        return false;
    }
    hideSettings();
    // The answer of perform() is not used: a teardown that fails is reported, but the window still
    // closes.
    if (m_presenter && m_presenter->isSetUp())
        perform("Close Recording Window", [this] { m_presenter->tearDown(); });
    m_closed = true;
    done(1);
    return true;
}

void RecordingWindow::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // QLineEdit lets Return travel on to its dialog after handling it, and QDialog would then
        // click a default button. Accepting the event here ends that journey.
        if (auto* field = qobject_cast<QLineEdit*>(focusWidget())) {
            // The field has taken its value (returnPressed); the window itself now has the focus.
            field->clearFocus();
            setFocus(Qt::OtherFocusReason);
            event->accept();
            return;
        }
    }
    // Everything else keeps QDialog's behaviour; Escape, for one, ends in reject() and so in
    // closeWindow().
    QDialog::keyPressEvent(event);
}

// QDialog::closeEvent() is deliberately not called: closeWindow() has already ended the dialog
// when it answers true, and a refusal must leave the window open.
void RecordingWindow::closeEvent(QCloseEvent* event)
{
    if (closeWindow())
        event->accept();
    else
        event->ignore();
}

// The zero timer lets the show event finish first, so an alert opens over a window that is already
// there. With this window as the timer's context, nothing runs if it is destroyed before that.
void RecordingWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Alerts raised while the window was being set up wait for it to be on screen.
    if (!m_pendingAlerts.empty())
        QTimer::singleShot(0, this, [this] { showPendingAlerts(); });
}

void RecordingWindow::beep() { ui::DialogService::current().beep(); }

void RecordingWindow::showProgress(const std::string& state, double fraction)
{
    // The sheet is made at the first long work and then reused; endProgress() merely hides it.
    if (!m_progress) {
        m_progress = new QProgressDialog(this);
        m_progress->setObjectName(QStringLiteral("progressSheet"));
        m_progress->setWindowModality(Qt::WindowModal);
        // No cancel button: the work shown here cannot be broken off from the sheet.
        m_progress->setCancelButton(nullptr);
        // Without these two settings the dialog would reset and hide itself on reaching 1000,
        // while the last writing may still be going on; endProgress() decides when it goes.
        m_progress->setAutoReset(false);
        m_progress->setAutoClose(false);
        m_progress->setMinimumDuration(0);
        m_progress->setRange(0, 1000);
    }
    m_progress->setLabelText(QString::fromStdString(state));
    // The bar counts thousandths: 0.4567 becomes 457, and 1.2 is held at 1000. On a modal progress
    // dialog setValue() also processes events, so timers can fire inside this call.
    m_progress->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000.0)));
    if (!m_progress->isVisible())
        m_progress->show();
}

void RecordingWindow::endProgress()
{
    if (m_progress)
        m_progress->hide();
}

void RecordingWindow::keepResponsive()
{
    // The window is drawn and its timers run; what the user does waits until the work is done.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Texts pass through the queue even when the window is visible, which keeps them in the order they
// were raised.
void RecordingWindow::showAlert(const std::string& text)
{
    m_pendingAlerts.push_back(text);
    if (isVisible())
        showPendingAlerts();
}

ui::ActionBoundary::Failure RecordingWindow::alertFailure(const std::string& text)
{
    // The engine's texts say what happened and what was kept: the alert shows them as written.
    ui::ActionBoundary::Failure failure;
    failure.action = "Recording";
    failure.title = recordingtexts::text("Recording Alert");
    failure.reason = text;
    failure.toldWhole = true;
    return failure;
}

void RecordingWindow::showPendingAlerts()
{
    std::vector<std::string> alerts;
    // The queue is emptied before the first report. Events may run while a report is on screen,
    // and a showAlert() arriving then would otherwise change the vector being walked and tell the
    // same texts again.
    alerts.swap(m_pendingAlerts);
    for (const std::string& text : alerts)
        ui::ActionBoundary::report(alertFailure(text), this);
}

// Rebuilds a box row by row from the menu, so an index means the same in both. The callers set
// m_filling around it.
void RecordingWindow::fillMenu(QComboBox& box, const RecordingDeviceMenu& menu, std::size_t selected)
{
    box.clear();
    // QComboBox uses a QStandardItemModel by default, and a single row can be disabled only
    // through it; with another model the rows would all stay enabled.
    auto* model = qobject_cast<QStandardItemModel*>(box.model());
    for (const RecordingDeviceMenu::Item& item : menu.items()) {
        if (item.separator) {
            box.insertSeparator(box.count());
            continue;
        }
        box.addItem(QString::fromStdString(item.title));
        if (model && !item.enabled)
            model->item(box.count() - 1)->setEnabled(false);
    }
    box.setCurrentIndex(int(selected));
}

void RecordingWindow::deviceMenusChanged()
{
    if (!m_presenter)
        return;
    m_filling = true;
    fillMenu(*m_inputMenu, m_presenter->inputMenu(), m_presenter->selectedInputItem());
    fillMenu(*m_monitorMenu, m_presenter->monitorMenu(), m_presenter->selectedMonitorItem());
    m_filling = false;
}

// Copies the presenter's whole state into the controls and may be called at any time, however
// small the change. Most values are compared first, so that an unchanged menu, slider or text is
// not disturbed while the user works with it.
void RecordingWindow::refresh()
{
    if (!m_presenter)
        return;
    RecordingWindowPresenter& presenter = *m_presenter;
    m_filling = true;
    const bool menus = presenter.deviceMenusEnabled();
    m_inputMenu->setEnabled(menus);
    m_monitorMenu->setEnabled(menus);
    if (m_inputMenu->currentIndex() != int(presenter.selectedInputItem()))
        m_inputMenu->setCurrentIndex(int(presenter.selectedInputItem()));
    if (m_monitorMenu->currentIndex() != int(presenter.selectedMonitorItem()))
        m_monitorMenu->setCurrentIndex(int(presenter.selectedMonitorItem()));

    // The range is known only after the presenter's setup, so the first refresh sets it and later
    // ones do so only if a limit moved. It goes in before the position further down, which is
    // meant for that range.
    if (!m_gainRangeShown || m_gainSlider->minValue() != presenter.gainMinimumPosition()
        || m_gainSlider->maxValue() != presenter.gainMaximumPosition()) {
        m_gainRangeShown = true;
        m_gainSlider->setMinValue(presenter.gainMinimumPosition());
        m_gainSlider->setMaxValue(presenter.gainMaximumPosition());
        m_gainSlider->setDefaultValue(presenter.gainDefaultPosition());
        // The slider counts in fader positions but the field in decibels, so the field's limits
        // come from the decibel getters.
        auto formatter = foundation::make<ValidNumberFormatter>();
        formatter->setFormat(QStringLiteral("#.##;0;-##.##"));
        formatter->setMinimumFromDouble(presenter.gainMinimumDecibels());
        formatter->setMaximumFromDouble(presenter.gainMaximumDecibels());
        m_gainText->setFormatter(formatter);
    }
    if (m_gainSlider->doubleValue() != presenter.gainPosition())
        m_gainSlider->setDoubleValue(presenter.gainPosition());
    if (m_gainText->text().toStdString() != presenter.gainText())
        m_gainText->setStringValue(QString::fromStdString(presenter.gainText()));
    m_muteButton->setChecked(presenter.isMuted());

    const QString name = QString::fromStdString(presenter.name());
    if (m_nameText->text() != name) {
        // setText() puts the cursor at the end, which would throw a user editing mid-name out of
        // place. The old position is put back, held to the new length: a cursor at 9 in a name cut
        // to 6 characters goes to 6.
        const int cursor = m_nameText->cursorPosition();
        m_nameText->setText(name);
        m_nameText->setCursorPosition(std::min(cursor, int(name.size())));
    }
    m_nameText->setEnabled(presenter.nameEditable());
    if (presenter.showsOverwriteWarning()) {
        QImage warning = VerdanelBundle::imageNamed("Warning");
        // Where the bundle has no such image, the style's own warning icon takes its place, so the
        // warning is not lost.
        m_nameWarning->setPixmap(warning.isNull()
                ? style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(m_nameWarning->size())
                : QPixmap::fromImage(warning).scaled(
                    m_nameWarning->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        m_nameWarning->setToolTip(QString::fromStdString(presenter.overwriteWarningText()));
    } else {
        m_nameWarning->clear();
        m_nameWarning->setToolTip({});
    }
    m_settingsButton->setEnabled(presenter.settingsEnabled());
    // An open sheet follows the state too, for example when the input device changes under it.
    if (m_settingsSheet) {
        m_settingsDevice->setText(settingsDeviceText());
        m_settingsFile->setText(settingsFileText());
    }
    // The subclass comes last, when the shared controls already show the new state.
    refreshControls();
    m_filling = false;
}

QString RecordingWindow::settingsDeviceText() const
{
    return QString::fromStdString(m_presenter->settingsDeviceText());
}

QString RecordingWindow::settingsFileText() const { return QString::fromStdString(m_presenter->settingsFileText()); }

// Opens one sheet at most; a second call while it is there does nothing. open() returns at once,
// so the sheet's end arrives through the two connections to hideSettings().
void RecordingWindow::showSettings()
{
    if (m_settingsSheet)
        return;
    m_settingsSheet = new QDialog(this);
    m_settingsSheet->setObjectName(QStringLiteral("settingsSheet"));
    m_settingsSheet->setWindowTitle(windowText("Recording Settings"));
    auto* form = new QGridLayout(m_settingsSheet);
    form->setContentsMargins(16, 16, 16, 14);
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(8);
    form->addWidget(new QLabel(windowText("Input format:"), m_settingsSheet), 0, 0, Qt::AlignRight | Qt::AlignTop);
    m_settingsDevice = new QLabel(settingsDeviceText(), m_settingsSheet);
    m_settingsDevice->setObjectName(QStringLiteral("deviceInfoText"));
    m_settingsDevice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addWidget(m_settingsDevice, 0, 1);
    form->addWidget(new QLabel(windowText("Recording file:"), m_settingsSheet), 1, 0, Qt::AlignRight | Qt::AlignTop);
    m_settingsFile = new QLabel(settingsFileText(), m_settingsSheet);
    m_settingsFile->setObjectName(QStringLiteral("fileInfoText"));
    m_settingsFile->setWordWrap(true);
    m_settingsFile->setMinimumWidth(360);
    m_settingsFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addWidget(m_settingsFile, 1, 1);
    auto* done = new QPushButton(windowText("OK"), m_settingsSheet);
    done->setDefault(true);
    form->addWidget(done, 2, 1, Qt::AlignRight);
    form->setColumnStretch(1, 1);
    connect(done, &QPushButton::clicked, this, [this] { hideSettings(); });
    connect(m_settingsSheet, &QDialog::rejected, this, [this] { hideSettings(); });
    m_settingsSheet->setWindowModality(Qt::WindowModal);
    m_settingsSheet->open();
}

void RecordingWindow::hideSettings()
{
    if (!m_settingsSheet)
        return;
    QDialog* sheet = m_settingsSheet;
    // The members are cleared before the sheet is touched, so a refresh() or a second
    // hideSettings() arriving meanwhile finds no sheet.
    m_settingsSheet = nullptr;
    m_settingsDevice = nullptr;
    m_settingsFile = nullptr;
    sheet->hide();
    // Deleted later, not now: this may be running inside a signal of the sheet or of its own
    // button.
    sheet->deleteLater();
}
