#pragma once
// The recording window's shared part on screen: the input and monitor device menus, the gain
// slider and its field, muting the song, the two level meters, the free-space bar, the name field
// with its overwrite warning, the settings button and its sheet. A thin view over a
// RecordingWindowPresenter, which decides every state and text; each control only forwards to it,
// inside the action boundary (an alert naming the file and the reason, never an end of the
// program). The single-take and multi-take windows add their buttons below and make the presenter.
// The window runs modally (showWindow) and closes only when its presenter allows it.
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "UI/Application/ActionBoundary.h"
#include "Verdanel/Recording/RecordingWindowPresenter.h"

class AvailableSpaceBar;
class DoubleClickableDrvSlider;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QVBoxLayout;
class VUMeterView;

namespace ui {
class TextField;
}

class RecordingWindow : public QDialog, public RecordingWindowView {
public:
    ~RecordingWindow() override;

    // What the window reports when a recording cannot go on: the engine's text as written, one OK.
    static ui::ActionBoundary::Failure alertFailure(const std::string& text);

    // Sets the presenter up, shows the window and runs it modally; answers 1 once it closed.
    int showWindow();
    // The first half of it: the presenter set up, the window sized and placed, not yet shown.
    bool setUpWindow();
    // Closes unless a recording runs or takes are being written (then it beeps); answers whether it closed.
    bool closeWindow();
    RecordingWindowPresenter& presenter() const { return *m_presenter; }

    QComboBox& inputMenu() const { return *m_inputMenu; }
    QComboBox& monitorMenu() const { return *m_monitorMenu; }
    DoubleClickableDrvSlider& gainSlider() const { return *m_gainSlider; }
    ui::TextField& gainText() const { return *m_gainText; }
    QCheckBox& muteButton() const { return *m_muteButton; }
    QLineEdit& nameText() const { return *m_nameText; }
    QLabel& nameWarning() const { return *m_nameWarning; }
    QPushButton& settingsButton() const { return *m_settingsButton; }
    VUMeterView& leftMeter() const { return *m_leftMeter; }
    VUMeterView& rightMeter() const { return *m_rightMeter; }
    AvailableSpaceBar& availableSpaceBar() const { return *m_spaceBar; }
    QLabel& availableSpaceText() const { return *m_spaceText; }
    // The settings sheet while it is open (null otherwise), and its two texts.
    QDialog* settingsSheet() const { return m_settingsSheet; }
    QString settingsDeviceText() const;
    QString settingsFileText() const;
    void showSettings();
    void hideSettings();

    // RecordingWindowView
    void beep() override;
    void showAlert(const std::string& text) override;
    void refresh() override;
    void deviceMenusChanged() override;
    // A sheet over the window with the state in words and a bar; null until the first long work.
    void showProgress(const std::string& state, double fraction) override;
    void endProgress() override;
    void keepResponsive() override;
    QProgressDialog* progressSheet() const { return m_progress; }

protected:
    RecordingWindow(const QString& title, const QString& objectName, QWidget* parent);
    // The subclass made its presenter over the window's meters and space bar, and owns it: its
    // destructor detaches it (tearing down a window that was never closed) before it goes.
    void attach(RecordingWindowPresenter& presenter);
    void detach();
    // Where the subclass puts its buttons: the bottom row, right of the settings button.
    QHBoxLayout& buttonRow() const { return *m_buttonRow; }
    // Where the subclass puts views of its own (a timeline, a take list): between the shared
    // controls and the buttons, taking the window's extra height.
    void addContent(QWidget* content, int stretch = 1);
    // The subclass shows its own controls' states.
    virtual void refreshControls() { }
    // Runs a user's action inside the action boundary; a path names the file the action works on.
    bool perform(const char* action, const std::function<void()>& body, const std::string& path = {});

    void closeEvent(QCloseEvent* event) override;
    // Return or Enter in a text field takes the field's value and ends its editing, leaving the
    // window open: it presses no default button.
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Escape: the window closes when it may.
    void reject() override { closeWindow(); }

private:
    void fillMenu(QComboBox& box, const RecordingDeviceMenu& menu, std::size_t selected);
    void showPendingAlerts();

    RecordingWindowPresenter* m_presenter = nullptr;
    QComboBox* m_inputMenu;
    QComboBox* m_monitorMenu;
    DoubleClickableDrvSlider* m_gainSlider;
    ui::TextField* m_gainText;
    QCheckBox* m_muteButton;
    QLineEdit* m_nameText;
    QLabel* m_nameWarning;
    QPushButton* m_settingsButton;
    VUMeterView* m_leftMeter;
    VUMeterView* m_rightMeter;
    AvailableSpaceBar* m_spaceBar;
    QLabel* m_spaceText;
    QHBoxLayout* m_buttonRow;
    QVBoxLayout* m_layout;
    QDialog* m_settingsSheet = nullptr;
    QProgressDialog* m_progress = nullptr;
    QLabel* m_settingsDevice = nullptr;
    QLabel* m_settingsFile = nullptr;
    std::vector<std::string> m_pendingAlerts;
    bool m_filling = false;
    bool m_gainRangeShown = false;
    bool m_closed = false;
};
