/*
 * Builds the information panel as a modal dialog, fills it from the prepared texts and redraws its
 * waveform while it is open. The value labels are found again by object name, so the field tables
 * and showInformation have to agree on the names. showInformation must run before runModal: it
 * stores the source and subscribes to its waveform updates, and runModal drops that subscription
 * once the dialog closes. The Close button and Escape both go to the controller, whose close comes
 * back as endModal and ends the dialog.
 */
#include "Verdanel/Files/FileInfoWindow.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "Foundation/NotificationCenter.h"
#include "Plinthe/Peaks/PeaksManager.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Plinthe/Support/TimelineAppearance.h"
#include "Verdanel/Files/BrowserText.h"
#include "Verdanel/Files/FileHintImages.h"
#include "Verdanel/Recording/Timeline/WaveformImage.h"
#include "Verdanel/VerdanelAppearance.h"

namespace {

QString infoText(const char* key) { return QString::fromStdString(BrowserText::localized(key)); }

// The fields of the panel in their order, with their labels.
struct InfoField {
    // Object name of the value label; the caption beside it gets the same name with "Header"
    // added.
    const char* name;
    const char* label;
};
// The caption of "length" is only a start value: as "lengthHeader" it is overwritten with "Beats:"
// or "Duration:" for each file shown.
constexpr InfoField kLeftFields[] = { { "sampleRate", "Sample Rate:" }, { "bitDepth", "Bit Depth:" },
    { "channels", "Channels:" }, { "size", "Size:" }, { "tempo", "Tempo:" }, { "length", "Beats:" }, { "key", "Key:" },
    { "keyType", "Key Type:" } };
constexpr InfoField kRightFields[] = { { "timeSignature", "Time Signature:" }, { "loop", "Loop:" },
    { "genre", "Genre:" }, { "instrument", "Instrument:" }, { "author", "Author:" }, { "copyright", "Copyright:" } };

} // namespace

std::unique_ptr<FileInfoView> makeFileInfoWindow(FileInfoController& controller)
{
    // Widgets need a QApplication; under a plain QCoreApplication, or none, the cast gives null
    // and the controller goes on without a panel.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    return std::make_unique<FileInfoWindow>(controller);
}

FileInfoWindow::FileInfoWindow(FileInfoController& controller, QWidget* parent)
    : QDialog(parent)
    , m_controller(controller)
{
    setWindowTitle(infoText("File Information"));
    setObjectName(QStringLiteral("fileInformation"));
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    for (const auto& fields : { std::begin(kLeftFields), std::begin(kRightFields) }) {
        auto* form = new QFormLayout;
        form->setLabelAlignment(Qt::AlignRight);
        // The loop sees only a pointer to the first field, so the table's end is found by
        // comparing that pointer; the two tables differ in length.
        const InfoField* end = fields == std::begin(kLeftFields) ? std::end(kLeftFields) : std::end(kRightFields);
        for (const InfoField* f = fields; f != end; ++f) {
            auto* value = new QLabel(QStringLiteral("-"), this);
            value->setObjectName(QString::fromLatin1(f->name));
            // The values include text from the file's tags, which a label would otherwise show as
            // rich text if it looked like markup.
            value->setTextFormat(Qt::PlainText);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            value->setMinimumWidth(150);
            auto* label = new QLabel(infoText(f->label), this);
            label->setObjectName(QString::fromLatin1(f->name) + QStringLiteral("Header"));
            form->addRow(label, value);
        }
        columns->addLayout(form, 1);
    }
    layout->addLayout(columns);

    auto* hints = new QHBoxLayout;
    hints->addWidget(new QLabel(infoText("Hints:"), this));
    m_hint = new QLabel(this);
    // Twice the hint image's size, 44 by 20; showInformation scales the image to this label, so
    // the fixed size also keeps its proportions.
    m_hint->setFixedSize(FileHintImages::kWidth * 2, FileHintImages::kHeight * 2);
    hints->addWidget(m_hint);
    hints->addStretch(1);
    layout->addLayout(hints);

    layout->addWidget(new QLabel(infoText("Location:"), this));
    m_location = new QPlainTextEdit(this);
    m_location->setReadOnly(true);
    m_location->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A path may have no spaces for a long stretch, so it may break in mid-word; with the
    // horizontal scroll bar off, the rest could not be reached otherwise.
    m_location->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_location->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_location->setFixedHeight(QFontMetrics(font()).lineSpacing() * 2 + 12);
    m_location->setFrameShape(QFrame::NoFrame);
    m_location->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_location);

    m_waveform = new QLabel(this);
    m_waveform->setFixedHeight(90);
    m_waveform->setMinimumWidth(480);
    layout->addWidget(m_waveform);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_close = new QPushButton(infoText("&Close"), this);
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, [this] { m_controller.close(); });
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
}

FileInfoWindow::~FileInfoWindow() = default;

// Gives null for a name no label carries. showInformation uses the result unchecked, so a name
// used there must stay in the field tables.
QLabel* FileInfoWindow::field(const char* name) const { return findChild<QLabel*>(QString::fromLatin1(name)); }

QString FileInfoWindow::truncatedToWidth(const QString& text, const QLabel& label)
{
    // The minimum width is the floor, so a label that has not been laid out yet still gets the 150
    // set in the constructor.
    const int width = std::max(label.width(), label.minimumWidth());
    return QFontMetrics(label.font()).elidedText(text, Qt::ElideRight, width);
}

void FileInfoWindow::showInformation(const LoopFileInformation& info, AudioSource& source)
{
    auto set
        = [this](const char* name, const std::string& text) { field(name)->setText(QString::fromStdString(text)); };
    set("sampleRate", info.sampleRate);
    set("tempo", info.tempo);
    set("length", info.length);
    field("lengthHeader")->setText(QString::fromStdString(info.lengthHeader));
    set("key", info.key);
    set("bitDepth", info.bitDepth);
    set("size", info.size);
    set("channels", info.channels);
    set("genre", info.genre);
    set("instrument", info.instrument);
    set("loop", info.loop);
    set("timeSignature", info.timeSignature);
    set("keyType", info.keyType);
    m_author = QString::fromStdString(info.author);
    m_copyright = QString::fromStdString(info.copyright);
    field("author")->setText(truncatedToWidth(m_author, *field("author")));
    field("author")->setToolTip(m_author);
    field("copyright")->setText(truncatedToWidth(m_copyright, *field("copyright")));
    field("copyright")->setToolTip(m_copyright);
    m_location->setPlainText(QString::fromStdString(info.location));
    m_location->setToolTip(QString::fromStdString(info.location));
    // Index 0 sets an empty pixmap, which also clears the hint of the file shown before.
    m_hint->setPixmap(info.hintIndex > 0
            ? QPixmap::fromImage(FileHintImages::imageForQuality(info.hintIndex).scaled(m_hint->size()))
            : QPixmap());
    m_hint->setToolTip(QString::fromStdString(info.hintTooltip));

    // The source is kept because drawWaveform reads it again on each update, and the observer
    // listens for this source only.
    m_source = foundation::Ref<AudioSource>(&source);
    m_waveformObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        LoopDidUpdateAudioWaveform, m_source.get(), [this](const foundation::Notification&) { drawWaveform(); });
    // Draws at once with the peaks there are, without waiting for a first update.
    drawWaveform();
}

QImage FileInfoWindow::waveformPicture(AudioSource& source, QSize size)
{
    // At least 1 by 1, since an image without area is null and could not be painted on.
    QImage picture(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    picture.fill(toQColor(LoopSectionUnselectedFillColor));
    const WaveformData waveform = source.peaksManager()->waveformForSize(float(size.width()), float(size.height()));
    // With no peaks to draw, the picture stays a plain field in the background colour.
    if (!waveform.isEmpty()) {
        QPainter painter(&picture);
        painter.setOpacity(LoopWaveformOpacity);
        painter.drawImage(0, 0, WaveformImage::draw(waveform, source.peaksManager()->waveformColor()));
    }
    return picture;
}

void FileInfoWindow::drawWaveform()
{
    if (!m_source)
        return;
    // Leaves a margin of 10 at each side and 2 above and below once centred: a label 480 by 90
    // gets a picture of 460 by 86.
    const QSize size(std::max(m_waveform->width(), m_waveform->minimumWidth()) - 20, m_waveform->height() - 4);
    m_waveform->setPixmap(QPixmap::fromImage(waveformPicture(*m_source, size)));
    m_waveform->setAlignment(Qt::AlignCenter);
}

void FileInfoWindow::runModal()
{
    // The size must be settled before the move, because centring subtracts half of the width and
    // height.
    adjustSize();
    if (QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        move(available.center() - QPoint(width() / 2, height() / 2));
    }
    // Blocks until done is called. Removing the observer afterwards stops redraws for a closed
    // panel; the next showInformation subscribes anew.
    exec();
    m_waveformObserver.remove();
}

void FileInfoWindow::endModal()
{
    // A close while the panel is hidden does nothing.
    if (isVisible())
        done(QDialog::Accepted);
}

// Qt calls this for Escape and for the title bar's close button. It does not call QDialog::reject:
// the controller answers with endModal, whose done call hides the dialog and ends exec.
void FileInfoWindow::reject() { m_controller.close(); }
