// The Roman-script text field: forcing the Roman keyboard while it edits, tabbing between such
// fields, and following its window's activation and dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include "UI/Events/KeyboardScript.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "Verdanel/RomanDrvTextField.h"

using ui::KeyboardScript;

namespace {

// Moves real keyboard focus around an offscreen window that holds two Roman fields and a plain
// line edit, and after each move reads the current key script and whether switching is locked.
// That state belongs to the whole process, so the fixture resets it before and after each test. A
// test picks a script first and then moves focus, because the script current when editing begins
// is the one expected back afterwards.
int keyScript() { return KeyboardScript::getScriptManagerVariable(KeyboardScript::smKeyScript); }

class RomanFields : public ::testing::Test {
protected:
    void SetUp() override
    {
        KeyboardScript::reset();
        auto* layout = new QVBoxLayout(&window);
        first = new RomanDrvTextField;
        second = new RomanDrvTextField;
        plain = new QLineEdit;
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(plain);
        window.show();
        window.activateWindow();
        uitest::processEvents();
        ASSERT_TRUE(window.isActiveWindow()) << "the offscreen platform activates shown windows";
        // Focus starts in the plain field. Otherwise activating the window could put it in the
        // first Roman field, and Roman would be forced before a test has picked its own script.
        plain->setFocus(Qt::OtherFocusReason);
        uitest::processEvents();
    }
    void TearDown() override { KeyboardScript::reset(); }

    void focus(QWidget* widget)
    {
        widget->setFocus(Qt::TabFocusReason);
        uitest::processEvents();
    }

    QWidget window;
    RomanDrvTextField* first = nullptr;
    RomanDrvTextField* second = nullptr;
    QLineEdit* plain = nullptr;
};

TEST_F(RomanFields, EditingForcesRomanAndTabbingOnKeepsIt)
{
    KeyboardScript::setCurrentKeyScript(KeyboardScript::smJapanese);
    focus(first);
    EXPECT_EQ(keyScript(), KeyboardScript::smRoman);
    EXPECT_TRUE(KeyboardScript::isKeyboardSwitchingDisabled());
    EXPECT_TRUE(RomanDrvTextField::didSwitchScript());
    EXPECT_TRUE(RomanDrvTextField::nextFieldIsRoman());
    EXPECT_FALSE(first->inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_EQ(first->inputMethodHints() & Qt::ImhLatinOnly, Qt::ImhLatinOnly);

    // Going from one Roman field to the next passes through no swap back. didSwitchScript stays
    // true, so Japanese is still owed when focus leaves the last of them.
    focus(second);
    EXPECT_EQ(keyScript(), KeyboardScript::smRoman);
    EXPECT_TRUE(KeyboardScript::isKeyboardSwitchingDisabled());
    EXPECT_TRUE(RomanDrvTextField::didSwitchScript());
    EXPECT_FALSE(first->isBeingEdited());
    EXPECT_TRUE(second->isBeingEdited());

    // Into a plain field: the keyboards come back and the script swaps back.
    focus(plain);
    EXPECT_EQ(keyScript(), KeyboardScript::smJapanese);
    EXPECT_FALSE(KeyboardScript::isKeyboardSwitchingDisabled());
    EXPECT_FALSE(RomanDrvTextField::didSwitchScript());
    EXPECT_FALSE(RomanDrvTextField::nextFieldIsRoman());
    EXPECT_TRUE(first->inputMethodQuery(Qt::ImEnabled).toBool());
}

TEST_F(RomanFields, ARomanKeyboardIsNotSwappedBack)
{
    KeyboardScript::setCurrentKeyScript(KeyboardScript::smCyrillic);
    // Cyrillic was set just before, so there is an earlier script that a mistaken swap back could
    // return to.
    KeyboardScript::setCurrentKeyScript(KeyboardScript::smRoman);
    focus(first);
    EXPECT_FALSE(RomanDrvTextField::didSwitchScript());
    focus(plain);
    EXPECT_EQ(keyScript(), KeyboardScript::smRoman);
    EXPECT_FALSE(KeyboardScript::isKeyboardSwitchingDisabled());
}

TEST_F(RomanFields, TheFieldFollowsItsWindow)
{
    KeyboardScript::setCurrentKeyScript(KeyboardScript::smGreek);
    focus(first);
    ASSERT_EQ(keyScript(), KeyboardScript::smRoman);

    // Sent straight to the window, so the test needs no window manager to take the activation
    // away, and keyboard focus stays in the field.
    QEvent resign(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&window, &resign);
    EXPECT_EQ(keyScript(), KeyboardScript::smGreek);
    EXPECT_FALSE(KeyboardScript::isKeyboardSwitchingDisabled());
    QEvent become(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&window, &become);
    EXPECT_EQ(keyScript(), KeyboardScript::smRoman);
    EXPECT_TRUE(KeyboardScript::isKeyboardSwitchingDisabled());

    // A window-modal dialog of the window ends.
    QEvent sheetEnded(QEvent::WindowUnblocked);
    // The field was forcing Roman just before, so Greek coming back is the work of this event
    // alone.
    QCoreApplication::sendEvent(&window, &sheetEnded);
    EXPECT_EQ(keyScript(), KeyboardScript::smGreek);
    EXPECT_FALSE(KeyboardScript::isKeyboardSwitchingDisabled());
}

} // namespace
