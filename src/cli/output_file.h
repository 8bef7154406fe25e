#pragma once
// Writing an output whole or not at all.

#include <QByteArray>
#include <QString>

namespace Cli {

// The file name that stands for standard output.
inline constexpr const char* kStandardOutput = "-";

// Writes data to the file at path, or to standard output when path is "-". A file is written to
// a temporary file in the same folder and renamed over the target once complete, so the target
// is either the whole new output or left as it was; the temporary file is removed on failure.
// On failure returns false with a one-line reason in error.
bool WriteOutput(const QString& path, const QByteArray& data, QString& error);

}  // namespace Cli
