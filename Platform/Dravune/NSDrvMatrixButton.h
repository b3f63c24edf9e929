#pragma once
// One cell of a themed button matrix: a checkable button that shows the image its theme image
// source gives for its state, drawn as the left end, a middle piece or the right end of a row
// of tabs when it is made a tab button.
#include <QAbstractButton>

#include "Dravune/DrvThemeImageSource.h"
#include "Foundation/Ref.h"

class NSDrvMatrixButton : public QAbstractButton {
public:
    enum TabType { kNoTab = -1, kLeftTab = 0, kMiddleTab = 1, kRightTab = 2 };

    explicit NSDrvMatrixButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    void makeTabMatrixButtonOfType(int type)
    {
        m_tabType = type;
        update();
    }
    int tabType() const { return m_tabType; }
    void setThemeImageSource(foundation::Ref<DrvThemeImageSource> source);
    DrvThemeImageSource* themeImageSource() const { return m_imageSource.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_tabType = kNoTab;
    foundation::Ref<DrvThemeImageSource> m_imageSource;
};
