#include "cli/output_file.h"

#include <QSaveFile>
#include <cstdio>

namespace Cli {

bool WriteOutput(const QString& path, const QByteArray& data, QString& error) {
    if (path == QLatin1String(kStandardOutput)) {
        const auto size = static_cast<std::size_t>(data.size());
        if (std::fwrite(data.constData(), 1, size, stdout) != size || std::fflush(stdout) != 0) {
            error = QStringLiteral("cannot write to standard output");
            return false;
        }
        return true;
    }
    // QSaveFile writes to a temporary file beside the target and renames it on commit; without
    // a commit (or when it fails) the temporary file is removed and the target is untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    if (file.write(data) != data.size()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace Cli
