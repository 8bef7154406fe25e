#include "platform/qt_messages.h"

#include <QMessageBox>
#include <QPointer>

namespace QtMessages {

QMessageBox* CreateMessageBox(MessageKind kind, const QString& text, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(QStringLiteral("skeleton"));
    box->setText(text);
    switch (kind) {
        case MessageKind::Custom:
            box->setIcon(QMessageBox::NoIcon);
            break;
        case MessageKind::Information:
            box->setIcon(QMessageBox::Information);
            break;
        case MessageKind::Warning:
            box->setIcon(QMessageBox::Warning);
            break;
    }
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    return box;
}

void ShowMessageBox(MessageKind kind, const std::string& text, QWidget* parent) {
    // Deleted here rather than with parent, so no box is left behind among the parent's children;
    // guarded, because the parent (and with it the box) may go while the box runs its loop.
    QPointer<QMessageBox> box = CreateMessageBox(kind, QString::fromStdString(text), parent);
    box->exec();
    delete box.data();
}

MessageHandler MessageBoxHandler(QWidget* parent) {
    // A guarded pointer: a message that arrives after the parent is gone gets a box of its own.
    QPointer<QWidget> guardedParent(parent);
    return [guardedParent](MessageKind kind, const std::string& text) {
        ShowMessageBox(kind, text, guardedParent.data());
    };
}

}  // namespace QtMessages
