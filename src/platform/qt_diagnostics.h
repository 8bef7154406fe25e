#pragma once
// Qt's own diagnostics (qWarning and the like, libpng's messages passed on by Qt's PNG reader)
// caught instead of printed: inside a Capture they are collected for the code that runs it,
// elsewhere they go to a handler the program chooses.

#include <QString>
#include <QStringList>
#include <functional>

namespace QtDiagnostics {

// Installs the message handler once (later calls only replace the fallback). Messages emitted
// outside any Capture go to fallback; an empty fallback leaves them to the handler that was
// installed before. May be called from any thread; the fallback runs on the emitting thread.
void Install(std::function<void(const QString& message)> fallback = {});

// Collects every Qt message emitted on this thread while it lives (innermost capture wins).
class Capture {
  public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    const QStringList& Messages() const { return messages_; }
    // The first message, or an empty string.
    QString First() const { return messages_.isEmpty() ? QString() : messages_.front(); }

  private:
    friend void Deliver(const QString& message);
    Capture* outer_;
    QStringList messages_;
};

}  // namespace QtDiagnostics
