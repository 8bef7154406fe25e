#pragma once
// The window's message handler: every core message becomes a modal message box with one OK
// button, so work goes on when the user has read it.

#include <QString>

#include "figure/messages.h"

class QMessageBox;
class QWidget;

namespace QtMessages {

// The box ShowMessageBox runs, built but not shown: title "skeleton", the text, one OK button;
// no icon for a Custom message, the information icon for an Information message, the warning icon
// for a Warning. The caller owns it (it is a child of parent when one is given).
QMessageBox* CreateMessageBox(MessageKind kind, const QString& text, QWidget* parent = nullptr);

// Shows the box modally and returns when the user has pressed OK. The text is UTF-8.
void ShowMessageBox(MessageKind kind, const std::string& text, QWidget* parent = nullptr);

// A handler for SetMessageHandler that shows every message through ShowMessageBox. parent, when
// given, must outlive the handler's installation.
MessageHandler MessageBoxHandler(QWidget* parent = nullptr);

}  // namespace QtMessages
