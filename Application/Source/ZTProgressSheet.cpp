/*
 * Builds a dialog of labels, bar and Cancel button that its owner drives: begin() resets and shows
 * it, the setters refresh it while the work goes on, end() hides it. None of this runs the work,
 * and begin() returns at once, so the owner has to keep events processed for the sheet to repaint
 * and hear Cancel. Cancelling only passes a request to the owner's handler, and the sheet stays up
 * until end().
 */
#include "Application/ZTProgressSheet.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include "Plinthe/Support/LocalizedString.h"

namespace {

QString sheetText(const char* key) { return QString::fromStdString(LocalizedString::forKey(key)); }

QString countText(std::size_t value) { return QLocale().toString(static_cast<qulonglong>(value)); }

} // namespace

ZTProgressSheet::ZTProgressSheet(QWidget* window, const QString& objectName)
    : QDialog(window)
{
    setObjectName(objectName);
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(8);
    m_title = new QLabel(this);
    m_title->setObjectName(objectName + "Title");
    // Plain text, so that a file name holding something like "<b>" is shown as written and not
    // read as markup.
    m_title->setTextFormat(Qt::PlainText);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    layout->addWidget(m_title);
    m_detail = new QLabel(this);
    m_detail->setObjectName(objectName + "Path");
    m_detail->setTextFormat(Qt::PlainText);
    // A long path is cut in the middle by its text, never widening the sheet.
    m_detail->setMinimumWidth(420);
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_detail);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(objectName + "Progress");
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);
    auto* bottom = new QHBoxLayout();
    m_count = new QLabel(this);
    m_count->setObjectName(objectName + "Count");
    bottom->addWidget(m_count, 1);
    m_cancelButton = new QPushButton(sheetText("CANCEL_BUTTON"), this);
    m_cancelButton->setObjectName(objectName + "Cancel");
    // Keeps Return from pressing Cancel by way of the dialog's automatic default button.
    m_cancelButton->setAutoDefault(false);
    bottom->addWidget(m_cancelButton);
    layout->addLayout(bottom);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { reject(); });
}

void ZTProgressSheet::begin(const QString& title)
{
    m_title->setText(title);
    m_detail->clear();
    m_detail->setToolTip({});
    m_count->clear();
    // An empty range makes the bar show activity without an amount, until setProgress() gives a
    // total.
    m_bar->setRange(0, 0);
    m_cancelButton->setEnabled(true);
    show();
}

void ZTProgressSheet::end()
{
    if (!isVisible())
        return;
    // Half a second at most: a window system that never shows it must not hold the window up.
    constexpr int kLongestWait = 500;
    QElapsedTimer waited;
    waited.start();
    // The exposure arrives as an event, so events must be processed here; timers and other
    // handlers may run meanwhile, while keys and clicks stay queued.
    while (windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < kLongestWait) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(5);
    }
    hide();
}

void ZTProgressSheet::setTitle(const QString& title) { m_title->setText(title); }

void ZTProgressSheet::setDetail(const QString& detail)
{
    const QFontMetrics metrics(m_detail->font());
    // Before its first layout the label may be narrower than its minimum, hence the floor of 420.
    m_detail->setText(metrics.elidedText(detail, Qt::ElideMiddle, std::max(m_detail->width(), 420)));
    m_detail->setToolTip(detail);
}

void ZTProgressSheet::setProgress(std::size_t done, std::size_t total)
{
    if (total == 0) {
        m_bar->setRange(0, 0);
        m_count->setText(sheetText("PROGRESS_FOUND").replace(QStringLiteral("%@"), countText(done)));
        return;
    }
    // The bar counts in steps it can hold, however many files there are.
    constexpr int kSteps = 1000;
    m_bar->setRange(0, kSteps);
    // Multiplied before dividing, or the whole-number division would give 0 until the end: 1,234
    // of 5,000 gives step 246. A done beyond the total stops at 1000.
    m_bar->setValue(static_cast<int>(std::min(done, total) * kSteps / total));
    QString count = sheetText("PROGRESS_COUNT");
    // Each pass fills the first "%@" left, so done goes in before total.
    for (const QString& value : { countText(std::min(done, total)), countText(total) })
        if (const int at = count.indexOf(QStringLiteral("%@")); at >= 0)
            count.replace(at, 2, value);
    m_count->setText(count);
}

// QDialog::reject() is not called, as it would hide the sheet while the work still runs. Escape
// gets here even with the button disabled, so the handler may be called again.
void ZTProgressSheet::reject()
{
    m_cancelButton->setEnabled(false);
    if (m_cancel)
        m_cancel();
}
