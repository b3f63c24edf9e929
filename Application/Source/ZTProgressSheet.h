#pragma once
// The sheet of long work on the window: what is being done, the file at hand, a bar with the
// count ("1,234 of 5,000") and a Cancel button. It is window-modal: while it shows, the window
// takes no other input, but the window stays drawn and Cancel (or Escape) answers at once.
#include <cstddef>
#include <functional>

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class ZTProgressSheet : public QDialog {
public:
    ZTProgressSheet(QWidget* window, const QString& objectName);

    // Shows the sheet afresh: empty texts, Cancel answering again.
    void begin(const QString& title);
    // Hides the sheet, once the window system has shown it: a sheet hidden before then is handed the
    // keyboard afterwards, while hidden, and the window's keys go nowhere.
    void end();
    void setTitle(const QString& title);
    void setDetail(const QString& detail);
    // done of total; a total of 0 means how much there is is not known yet: the count then says
    // how many have been found so far.
    void setProgress(std::size_t done, std::size_t total);
    // What Cancel does; the sheet itself stays until its owner ends it.
    void setCancelHandler(std::function<void()> handler) { m_cancel = std::move(handler); }

    QLabel* detailField() const { return m_detail; }
    QLabel* countField() const { return m_count; }
    QPushButton* cancelButton() const { return m_cancelButton; }

protected:
    // Escape and the window's close button cancel, as the button does.
    void reject() override;

private:
    QLabel* m_title;
    QLabel* m_detail;
    QProgressBar* m_bar;
    QLabel* m_count;
    QPushButton* m_cancelButton;
    std::function<void()> m_cancel;
};
