/*
 * Builds the window's three buttons and passes their clicks to the presenter, which holds the
 * recording's state. The constructor makes the presenter from the inherited meters and space bar,
 * attaches it, then adds the buttons and the overwrite observer. Record, Stop and OK run through
 * perform. refreshControls then copies the presenter's answers back to the buttons, so their look
 * follows the presenter and not the click.
 */
#include "Verdanel/Recording/SingleTakeWindow.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "Foundation/NotificationCenter.h"
#include "Verdanel/Recording/AvailableSpaceBar.h"
#include "Verdanel/Recording/RecordingTexts.h"
#include "Verdanel/Recording/VUMeterView.h"
#include "Verdanel/VerdanelBundle.h"

namespace {

QString singleTakeText(const char* key) { return QString::fromStdString(recordingtexts::text(key)); }

// The record light: a red dot, or a square while recording.
QIcon recordStopIcon(bool recording)
{
    QPixmap picture(28, 28);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Both shapes sit in the middle of the 28-pixel picture: 7 + 14 + 7 for the square, 5 + 18 + 5
    // for the dot.
    if (recording) {
        painter.setBrush(QColor(60, 60, 60));
        painter.drawRect(QRectF(7, 7, 14, 14));
    } else {
        painter.setBrush(QColor(214, 38, 38));
        painter.drawEllipse(QRectF(5, 5, 18, 18));
    }
    return QIcon(picture);
}

} // namespace

SingleTakeWindow::SingleTakeWindow(LoopModel* song, const std::string& destinationFolder, QWidget* parent)
    : RecordingWindow(singleTakeText("Record a Take"), QStringLiteral("singleTakeWindow"), parent)
{
    m_singleTake = std::make_unique<SingleTakePresenter>(song,
        destinationFolder.empty() ? RecordingWindowPresenter::defaultDestinationFolder() : destinationFolder, *this,
        &leftMeter().model(), &rightMeter().model(), &availableSpaceBar().model());
    attach(*m_singleTake);
    // The single take's own meter pictures; without them the meters draw plain bars.
    for (VUMeterView* meter : { &leftMeter(), &rightMeter() }) {
        meter->setMeterImage(VerdanelBundle::imageNamed("meterrecording_smalloff"), false);
        meter->setMeterImage(VerdanelBundle::imageNamed("meterrecording_smallon"), true);
        meter->setPeakImage(VerdanelBundle::imageNamed("meter_widelightoff"), false);
        meter->setPeakImage(VerdanelBundle::imageNamed("meter_widelighton"), true);
    }

    m_recordStop = new QPushButton(singleTakeText("&Record"), this);
    m_recordStop->setObjectName(QStringLiteral("recordStopButton"));
    // Being checkable makes clicked carry the button's new state, which toggleRecordStop takes as
    // pressed.
    m_recordStop->setCheckable(true);
    // An auto-default button would take Return while it has the focus; Return is to stay with OK.
    m_recordStop->setAutoDefault(false);
    m_recordStop->setMinimumWidth(m_recordStop->fontMetrics().horizontalAdvance(singleTakeText("&Record")) + 48);
    m_cancel = new QPushButton(singleTakeText("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setAutoDefault(false);
    m_ok = new QPushButton(singleTakeText("OK"), this);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
    buttonRow().addWidget(m_recordStop);
    buttonRow().addSpacing(18);
    buttonRow().addWidget(m_cancel);
    buttonRow().addWidget(m_ok);

    connect(m_recordStop, &QPushButton::clicked, this, [this](bool pressed) { toggleRecordStop(pressed); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { ok(); });
    // The host warns that the file would be overwritten.
    m_overwriteObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        LoopRecordingWillOverwriteDestPath, {}, [this](const foundation::Notification&) {
            perform("Record", [this] { m_singleTake->fileExistsSingleTake(); });
        });
}

SingleTakeWindow::~SingleTakeWindow()
{
    // The observer's callback uses m_singleTake through this, so it goes before any member is
    // destroyed.
    m_overwriteObserver.remove();
    // Members are destroyed after this body, so the presenter still exists while it is detached.
    detach();
}

// Qt has already flipped the button when the click arrives, so a refused start would leave it
// pressed without the refresh at the end.
void SingleTakeWindow::toggleRecordStop(bool pressed)
{
    perform(
        pressed ? "Record" : "Stop Recording", [&] { m_singleTake->toggleRecordStop(pressed); },
        m_singleTake->currentDestinationPath());
    // The button shows what the window does, whatever the action came to.
    refresh();
}

void SingleTakeWindow::ok()
{
    // This is also callable without the button, so the presenter is asked again whether a finished
    // recording exists.
    if (!m_singleTake->okEnabled())
        return;
    perform(
        "Add Recording", [this] { m_singleTake->ok(); }, m_singleTake->currentDestinationPath());
    closeWindow();
}

void SingleTakeWindow::cancel()
{
    // Escape arrives here through reject even while the Cancel button is disabled, as during a
    // recording; it then beeps and the window stays open.
    if (m_singleTake->cancel())
        closeWindow();
    else
        beep();
}

void SingleTakeWindow::refreshControls()
{
    const SingleTakePresenter& presenter = *m_singleTake;
    const bool recording = presenter.isRecording();
    // setChecked does not emit clicked, so updating the button here cannot start or stop a
    // recording.
    m_recordStop->setChecked(recording);
    m_recordStop->setText(recording ? singleTakeText("&Stop") : singleTakeText("&Record"));
    m_recordStop->setIcon(recordStopIcon(recording));
    // A running recording keeps the button enabled whatever canRecord says, for instance after the
    // folder stops being writable; otherwise it could not be stopped here.
    m_recordStop->setEnabled(recording || presenter.recordStopEnabled());
    m_cancel->setEnabled(presenter.cancelEnabled());
    m_ok->setEnabled(presenter.okEnabled());
}
