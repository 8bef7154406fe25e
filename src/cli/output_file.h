#pragma once
// Writing an output whole or not at all.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <string>
#include <vector>

namespace Cli {

// The file name that stands for standard output.
inline constexpr const char* kStandardOutput = "-";

// One output being written. A regular file (or a name not yet taken) is written to a temporary
// file in the same folder, flushed to disk, and renamed over the target by Commit, the folder then
// flushed too: the target is either the whole new output or left as it was, and the temporary
// file is removed when the output is abandoned (destroyed without a successful Commit). Standard
// output ("-"), a FIFO or a character device (/dev/stdout among them) is written to directly.
// Failures carry the system's reason (for example "No space left on device").
class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with a one-line reason in error when the output cannot be started.
    bool Open(const QString& path, QString& error);
    // Buffered; false once a write has failed (the reason comes with Commit).
    bool Write(const char* data, std::size_t size);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    // Everything written reaches the target; false with a one-line reason otherwise.
    bool Commit(QString& error);

  private:
    bool Flush();
    QString Failure(const char* what, int error) const;
    void Abandon();

    QByteArray target_;
    QByteArray temporary_;
    QString path_;
    int fd_ = -1;
    bool direct_ = false;
    bool owned_ = false;
    int errno_ = 0;
    std::vector<char> buffer_;
};

// Writes data to the file at path as OutputFile does. On failure returns false with a one-line
// reason in error.
bool WriteOutput(const QString& path, const QByteArray& data, QString& error);

}  // namespace Cli
