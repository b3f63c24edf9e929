#pragma once
// The song window of the host program: the song's rows (the master row first) with the effects
// each holds. Choosing a row chooses it for the effects window; the window that becomes key
// makes its song the one that plays. The rules are the HostSongPresenter's.
#include <memory>

#include <QPointer>
#include <QTreeWidget>

#include "Foundation/Ref.h"
#include "UI/Documents/WindowController.h"

class HostDocument;
class HostSongPresenter;

class HostWindowController : public ui::WindowController {
public:
    static foundation::Ref<HostWindowController> create();
    ~HostWindowController() override;

    HostDocument* hostDocument() const;
    HostSongPresenter* presenter() const { return m_presenter.get(); }
    QTreeWidget* rowList() const { return m_rows; }

protected:
    QMainWindow* loadWindow() override;
    void windowDidLoad() override;
    void windowDidBecomeKey() override;
    void windowWillClose() override;

private:
    HostWindowController() = default;
    void refresh();

    std::unique_ptr<HostSongPresenter> m_presenter;
    QPointer<QTreeWidget> m_rows;
};
