// The message boxes of the window: their kinds, and that a message waits for OK and then lets
// work go on; also as the handler a window installs by default.

#include "platform/qt_messages.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <memory>

#include "ui/unit1.h"
#include "ui_test_support.h"

// fontconfig, loaded by the offscreen platform, keeps caches that it never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

struct Seen {
    bool Shown = false;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    int Buttons = 0;
};

// Presses OK on the next message box that runs, noting what it showed.
void PressOkOnTheNextBox(Seen& seen) {
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        seen.Shown = true;
        seen.Text = box->text();
        seen.Icon = box->icon();
        seen.Buttons = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
}

TEST(MessageBoxTest, KindsGiveTheirIconsAndOneOkButton) {
    UiTest::Application();
    struct Case {
        MessageKind kind;
        QMessageBox::Icon icon;
    };
    for (const Case& c : {Case{MessageKind::Custom, QMessageBox::NoIcon},
                          Case{MessageKind::Information, QMessageBox::Information},
                          Case{MessageKind::Warning, QMessageBox::Warning}}) {
        std::unique_ptr<QMessageBox> box(
            QtMessages::CreateMessageBox(c.kind, QStringLiteral("Время 5")));
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->text(), QStringLiteral("Время 5"));
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->standardButton(box->buttons().first()), QMessageBox::Ok);
    }
}

TEST(MessageBoxTest, ShowMessageReturnsAfterOk) {
    UiTest::Application();
    Seen seen;
    PressOkOnTheNextBox(seen);
    {
        const ScopedMessageHandler handler(QtMessages::MessageBoxHandler());
        ShowMessage(MessageKind::Information, "Память 36  Время 0");
    }
    EXPECT_TRUE(seen.Shown);
    EXPECT_EQ(seen.Text, QStringLiteral("Память 36  Время 0"));
    EXPECT_EQ(seen.Icon, QMessageBox::Information);
    EXPECT_EQ(seen.Buttons, 1);
}

TEST(MessageBoxTest, AWindowShowsItsMessagesInBoxesByDefault) {
    UiTest::Application();
    Seen seen;
    {
        TForm1 form;
        form.show();
        PressOkOnTheNextBox(seen);
        form.N12Click();
        EXPECT_TRUE(form.findChildren<QMessageBox*>().isEmpty());
    }
    EXPECT_TRUE(seen.Shown);
    EXPECT_EQ(seen.Text, QString::fromUtf8(TForm1::kAboutText));
    EXPECT_EQ(seen.Icon, QMessageBox::NoIcon);
}

}  // namespace
