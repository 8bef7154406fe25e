#include "platform/qt_diagnostics.h"

#include <tiffio.h>

#include <QtGlobal>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace QtDiagnostics {

void Deliver(const QString& message);

namespace {

thread_local Capture* innermost = nullptr;

std::mutex fallbackMutex;
std::function<void(const QString&)> fallback;
QtMessageHandler previous = nullptr;

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (innermost != nullptr) {
        Deliver(message);
        return;
    }
    std::function<void(const QString&)> sink;
    QtMessageHandler chained = nullptr;
    {
        const std::lock_guard<std::mutex> lock(fallbackMutex);
        sink = fallback;
        chained = previous;
    }
    if (sink) {
        sink(message);
    } else if (chained != nullptr) {
        chained(type, context, message);
    }
}

// libtiff prints its errors and warnings itself unless given handlers (Qt's TIFF reader sets
// none); they are passed on as Qt messages, so they are caught like Qt's own.
void PassTiffMessage(const char* module, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (module != nullptr && *module != '\0') {
        qWarning("%s: %s", module, text);
    } else {
        qWarning("%s", text);
    }
}

}  // namespace

void Deliver(const QString& message) {
    // One line each: a message that spans lines would break the one-line reports.
    QString line = message.simplified();
    if (!line.isEmpty()) innermost->messages_.push_back(std::move(line));
}

void Install(std::function<void(const QString& message)> handler) {
    static std::once_flag installed;
    std::call_once(installed, [] {
        TIFFSetErrorHandler(PassTiffMessage);
        TIFFSetWarningHandler(PassTiffMessage);
        QtMessageHandler before = qInstallMessageHandler(Handle);
        const std::lock_guard<std::mutex> lock(fallbackMutex);
        previous = before;
    });
    if (handler) {
        const std::lock_guard<std::mutex> lock(fallbackMutex);
        fallback = std::move(handler);
    }
}

Capture::Capture() : outer_(innermost) {
    Install();
    innermost = this;
}

Capture::~Capture() { innermost = outer_; }

}  // namespace QtDiagnostics
