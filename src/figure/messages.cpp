#include "figure/messages.h"

#include <cstdio>
#include <utility>

namespace {

// Per thread: the command-line tool traces several pictures at once, each on its own thread.
thread_local MessageHandler currentHandler;

}  // namespace

void ShowMessage(MessageKind kind, const std::string& text) {
    if (currentHandler) {
        currentHandler(kind, text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

MessageHandler SetMessageHandler(MessageHandler handler) {
    return std::exchange(currentHandler, std::move(handler));
}
