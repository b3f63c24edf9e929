#include "UI/Dialogs/QtDialogService.h"

#include <map>
#include <memory>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace ui {

namespace {

// A message box for the request and what each of its buttons answers.
struct AlertBox {
    QMessageBox* box;
    std::map<QAbstractButton*, int> answers;
};

AlertBox makeAlertBox(const AlertRequest& request, QWidget* window)
{
    AlertBox alert { new QMessageBox(window), {} };
    QMessageBox& box = *alert.box;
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
    box.setText(QString::fromStdString(request.title));
    box.setInformativeText(QString::fromStdString(request.message));
    // The desktop's order: the default button last, the other button away from it.
    const std::pair<const std::string*, std::pair<QMessageBox::ButtonRole, int>> buttons[] = {
        { &request.otherButton, { QMessageBox::DestructiveRole, kAlertOtherReturn } },
        { &request.alternateButton, { QMessageBox::RejectRole, kAlertAlternateReturn } },
        { &request.defaultButton, { QMessageBox::AcceptRole, kAlertDefaultReturn } },
    };
    for (const auto& [title, role] : buttons) {
        if (title->empty())
            continue;
        QPushButton* button = box.addButton(QString::fromStdString(*title), role.first);
        alert.answers[button] = role.second;
        if (role.second == kAlertDefaultReturn)
            box.setDefaultButton(button);
    }
    return alert;
}

int answerOf(const AlertBox& alert)
{
    auto found = alert.answers.find(alert.box->clickedButton());
    // Closed without a button (Escape with no cancel button): the least committing answer.
    if (found == alert.answers.end())
        return alert.answers.size() > 1 ? kAlertAlternateReturn : kAlertDefaultReturn;
    return found->second;
}

QString nameFilter(const std::vector<std::string>& types)
{
    QStringList patterns;
    for (const std::string& type : types)
        patterns << QStringLiteral("*.") + QString::fromStdString(type);
    return QFileDialog::tr("Loop files (%1)").arg(patterns.join(QLatin1Char(' ')));
}

} // namespace

int QtDialogService::runModalAlert(const AlertRequest& request)
{
    AlertBox alert = makeAlertBox(request, nullptr);
    std::unique_ptr<QMessageBox> owner(alert.box);
    alert.box->exec();
    return answerOf(alert);
}

int QtDialogService::runModalAlert(const AlertRequest& request, bool& checkBoxState)
{
    AlertBox alert = makeAlertBox(request, nullptr);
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
        dialog.setNameFilter(nameFilter(request.fileTypes));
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
    auto alert = std::make_shared<AlertBox>(makeAlertBox(request, window));
    alert->box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    alert->box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(alert->box, &QMessageBox::finished, alert->box,
        [alert, completion = std::move(completion)](int) { completion(answerOf(*alert)); });
    alert->box->open();
}

void QtDialogService::beginOpenPanel(const OpenPanelRequest& request, QWidget* window, PanelCompletion completion)
{
    auto* dialog
        = new QFileDialog(window, QString::fromStdString(request.title), QString::fromStdString(request.directory));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.canChooseFiles)
        dialog->setFileMode(QFileDialog::Directory);
    else
        dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!request.fileTypes.empty() && request.canChooseFiles)
        dialog->setNameFilter(nameFilter(request.fileTypes));
    if (!request.prompt.empty())
        dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion = std::move(completion)](int result) {
        std::vector<std::string> paths;
        if (result == QDialog::Accepted)
            for (const QString& file : dialog->selectedFiles())
                paths.push_back(file.toStdString());
        completion(result == QDialog::Accepted ? kPanelOKButton : kPanelCancelButton, std::move(paths));
    });
    dialog->open();
}

void QtDialogService::beep() { QApplication::beep(); }

} // namespace ui
