#include "UI/Dialogs/QtDialogService.h"

#include <map>
#include <memory>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace ui {

namespace {

// A message box for the request and what each of its buttons answers.
struct AlertBox {
    QMessageBox* box;
    std::map<QAbstractButton*, int> answers;
    int cancelAnswer;
};

// Text whose long unbroken runs (a file or preset name) may wrap anywhere, so that a long name
// makes the alert taller, never wider than the desktop's alerts are.
QString wrappable(const std::string& text)
{
    constexpr int kLongestRun = 24;
    const QString plain = QString::fromStdString(text);
    QString wrapped;
    wrapped.reserve(plain.size() + plain.size() / kLongestRun);
    int run = 0;
    for (const QChar c : plain) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > kLongestRun && !c.isLowSurrogate()) {
            wrapped += QChar(0x200B);
            run = 1;
        }
        wrapped += c;
    }
    return wrapped;
}

// Windows the program keeps above others (effect editors): an alert must not open beneath them.
bool someWindowStaysOnTop()
{
    for (const QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)
            && !window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint))
            return true;
    return false;
}

AlertBox makeAlertBox(const AlertRequest& request, QWidget* window, Qt::WindowModality modality)
{
    AlertBox alert { new QMessageBox(window), {}, cancelAnswerOf(request) };
    QMessageBox& box = *alert.box;
    // First: the box sets its window flags anew with its modality.
    box.setWindowModality(modality);
    switch (request.style) {
    case AlertRequest::Style::Informational:
        box.setIcon(QMessageBox::Information);
        break;
    case AlertRequest::Style::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case AlertRequest::Style::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    box.setWindowTitle(QApplication::applicationDisplayName());
    // Names in the texts are shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(wrappable(request.title));
    box.setInformativeText(wrappable(request.message));
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    if (!request.details.empty())
        box.setDetailedText(QString::fromStdString(request.details));
    // The cancelling button is the one Escape and the close button press; the default button is
    // Return's; any other button discards or acts, and is only ever clicked.
    const std::pair<const std::string*, int> buttons[] = {
        { &request.otherButton, kAlertOtherReturn },
        { &request.alternateButton, kAlertAlternateReturn },
        { &request.defaultButton, kAlertDefaultReturn },
    };
    QAbstractButton* cancel = nullptr;
    for (const auto& [title, answer] : buttons) {
        if (title->empty())
            continue;
        const QMessageBox::ButtonRole role = answer == alert.cancelAnswer ? QMessageBox::RejectRole
            : answer == kAlertDefaultReturn                               ? QMessageBox::AcceptRole
                                                                          : QMessageBox::DestructiveRole;
        QPushButton* button = box.addButton(QString::fromStdString(*title), role);
        alert.answers[button] = answer;
        if (answer == kAlertDefaultReturn)
            box.setDefaultButton(button);
        if (answer == alert.cancelAnswer)
            cancel = button;
    }
    if (!cancel) {
        // No button titled: an alert needs a way out all the same.
        cancel = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        alert.answers[cancel] = kAlertDefaultReturn;
        box.setDefaultButton(static_cast<QPushButton*>(cancel));
    }
    box.setEscapeButton(cancel);
    if (someWindowStaysOnTop())
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return alert;
}

int answerOf(const AlertBox& alert)
{
    // Closed without a button (the close button): the cancelling answer, as Escape gives.
    const auto found = alert.answers.find(alert.box->clickedButton());
    return found == alert.answers.end() ? alert.cancelAnswer : found->second;
}

// A sheet has the keyboard while it is up: its window, when it becomes active after the sheet
// opened (a program whose window the window manager focuses only once a sheet came up on it, a
// click on the window's frame), hands it on, so that Return and Escape answer the sheet.
class SheetKeeper : public QObject {
public:
    SheetKeeper(QWidget* sheet, QWidget* window)
        : QObject(sheet)
        , m_sheet(sheet)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate && m_sheet->isVisible())
            QTimer::singleShot(0, m_sheet, [sheet = m_sheet] {
                if (sheet->isVisible()) {
                    sheet->raise();
                    sheet->activateWindow();
                }
            });
        return false;
    }

private:
    QWidget* m_sheet;
};

void keepKeyboard(QWidget* sheet, QWidget* window)
{
    if (!window)
        return;
    new SheetKeeper(sheet, window);
    if (window->isActiveWindow())
        sheet->activateWindow();
}

QString nameFilter(const OpenPanelRequest& request)
{
    QStringList patterns;
    for (const std::string& type : request.fileTypes)
        patterns << QStringLiteral("*.") + QString::fromStdString(type);
    const QString kind
        = request.fileKind.empty() ? QFileDialog::tr("Loop files") : QString::fromStdString(request.fileKind);
    return QStringLiteral("%1 (%2)").arg(kind, patterns.join(QLatin1Char(' ')));
}

} // namespace

int QtDialogService::runModalAlert(const AlertRequest& request)
{
    AlertBox alert = makeAlertBox(request, nullptr, Qt::ApplicationModal);
    std::unique_ptr<QMessageBox> owner(alert.box);
    alert.box->exec();
    return answerOf(alert);
}

int QtDialogService::runModalAlert(const AlertRequest& request, bool& checkBoxState)
{
    AlertBox alert = makeAlertBox(request, nullptr, Qt::ApplicationModal);
    std::unique_ptr<QMessageBox> owner(alert.box);
    auto* check = new QCheckBox(QString::fromStdString(request.checkBoxTitle));
    check->setChecked(request.checkBoxState);
    if (!request.checkBoxTitle.empty())
        alert.box->setCheckBox(check);
    else
        delete check;
    alert.box->exec();
    checkBoxState = request.checkBoxTitle.empty() ? request.checkBoxState : alert.box->checkBox()->isChecked();
    return answerOf(alert);
}

std::string QtDialogService::runModalSavePanel(const OpenPanelRequest& request)
{
    QFileDialog dialog(nullptr, QString::fromStdString(request.title), QString::fromStdString(request.directory));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!request.fileTypes.empty()) {
        dialog.setNameFilter(nameFilter(request));
        dialog.setDefaultSuffix(QString::fromStdString(request.fileTypes.front()));
    }
    if (!request.prompt.empty())
        dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    if (!request.fileName.empty())
        dialog.selectFile(QString::fromStdString(request.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}

void QtDialogService::beginAlertSheet(const AlertRequest& request, QWidget* window, AlertCompletion completion)
{
    auto alert
        = std::make_shared<AlertBox>(makeAlertBox(request, window, window ? Qt::WindowModal : Qt::ApplicationModal));
    QMessageBox* box = alert->box;
    // The answer goes once, after the box has finished handling the click, key or close that
    // ended it, so that a completion may close the window the box belongs to; the box is deleted
    // on the next turn of the event loop (or with its window, whichever comes first).
    auto answered = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::finished, box, [alert, answered, completion = std::move(completion)](int) {
        if (*answered)
            return;
        *answered = true;
        const int answer = answerOf(*alert);
        alert->box->deleteLater();
        if (completion)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [completion, answer] { completion(answer); }, Qt::QueuedConnection);
    });
    box->open();
    keepKeyboard(box, window);
}

void QtDialogService::beginOpenPanel(const OpenPanelRequest& request, QWidget* window, PanelCompletion completion)
{
    auto* dialog
        = new QFileDialog(window, QString::fromStdString(request.title), QString::fromStdString(request.directory));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.canChooseFiles) {
        // A chooser of folders lists folders alone.
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else
        dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!request.fileTypes.empty() && request.canChooseFiles)
        dialog->setNameFilter(nameFilter(request));
    if (!request.prompt.empty())
        dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // As with alerts: the answer goes once, after the panel has finished with the event that ended it.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(
        dialog, &QFileDialog::finished, dialog, [dialog, answered, completion = std::move(completion)](int result) {
            if (*answered)
                return;
            *answered = true;
            std::vector<std::string> paths;
            if (result == QDialog::Accepted)
                for (const QString& file : dialog->selectedFiles())
                    paths.push_back(file.toStdString());
            dialog->deleteLater();
            if (completion)
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [completion, result, paths = std::move(paths)]() mutable {
                        completion(result == QDialog::Accepted ? kPanelOKButton : kPanelCancelButton, std::move(paths));
                    },
                    Qt::QueuedConnection);
        });
    dialog->open();
    keepKeyboard(dialog, window);
}

void QtDialogService::beep() { QApplication::beep(); }

} // namespace ui
