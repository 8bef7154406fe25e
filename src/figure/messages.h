#pragma once
// The message layer: the core reports its few consistency errors through ShowMessage; the
// application decides how they reach the user (a dialog, a line on standard error, a test log).

#include <functional>
#include <string>

// Custom: no icon; Information: the information icon; Warning: the warning icon, for failures
// of the application's own (a file that cannot be read), never raised by the core.
enum class MessageKind { Custom, Information, Warning };

using MessageHandler = std::function<void(MessageKind kind, const std::string& text)>;

// Shows one message with a single OK button; work goes on after it returns.
void ShowMessage(MessageKind kind, const std::string& text);

// Installs the handler for the calling thread and returns the previous one. An empty handler
// restores the default, which writes the text as one line to standard error.
MessageHandler SetMessageHandler(MessageHandler handler);

// Installs a handler for the lifetime of the object and restores the previous one afterwards.
class ScopedMessageHandler {
public:
    explicit ScopedMessageHandler(MessageHandler handler)
        : previous_(SetMessageHandler(std::move(handler))) {}
    ~ScopedMessageHandler() { SetMessageHandler(std::move(previous_)); }
    ScopedMessageHandler(const ScopedMessageHandler&) = delete;
    ScopedMessageHandler& operator=(const ScopedMessageHandler&) = delete;

private:
    MessageHandler previous_;
};
