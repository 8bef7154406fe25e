/*
 * Buffers an output and delivers it either straight to a descriptor or through a temporary file
 * that replaces the target at the end. Open picks the route and records it in direct_ and owned_,
 * Write fills the buffer, and Commit drains it and finishes the file. The first failed write is
 * kept in errno_, which stops later writes and makes Commit fail, so callers may ignore what Write
 * returns. Abandon undoes whatever is still pending and also runs from the destructor.
 */
#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace Cli {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 16;

// Temporary names beside the target: ".<name>.<process>.<counter>.tmp", created exclusively.
std::atomic<unsigned> temporaryCounter{0};

// "out/a.svg" gives "out", "a.svg" gives "." and "/a.svg" gives "/". The last two need their own
// cases because an empty folder name could not be opened for the flush in Commit.
QByteArray FolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    if (slash == 0) return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray NameOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// One write call may take fewer bytes than asked, so the loop moves on by what was taken. A call
// interrupted by a signal is repeated; error is set only on failure.
bool WriteAll(int fd, const char* data, std::size_t size, int& error) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace

OutputFile::~OutputFile() { Abandon(); }

QString OutputFile::Failure(const char* what, int error) const {
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    if (direct_ && path_ == QLatin1String(kStandardOutput))
        return QStringLiteral("cannot write to standard output: %1").arg(reason);
    return QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(what), path_, reason);
}

bool OutputFile::Open(const QString& path, QString& error) {
    path_ = path;
    buffer_.reserve(kBufferBytes);
    if (path == QLatin1String(kStandardOutput)) {
        fd_ = STDOUT_FILENO;
        direct_ = true;
        return true;
    }
    target_ = QFile::encodeName(path);
    struct stat status {};
    // stat follows symbolic links, so a link to a device counts as the device. These targets are
    // opened in place, since a rename would put a regular file where the FIFO or device was.
    if (::stat(target_.constData(), &status) == 0 &&
        (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode))) {
        fd_ = ::open(target_.constData(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error = Failure("write", errno);
            return false;
        }
        direct_ = true;
        owned_ = true;
        return true;
    }
    // Refused now, because otherwise the rename in Commit would fail only after the whole output
    // had been produced.
    if (::stat(target_.constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
        error = Failure("write", EISDIR);
        return false;
    }
    const QByteArray folder = FolderOf(target_);
    // For "out/a.svg", process 4242 and counter 0 the name is "out/.a.svg.4242.0.tmp". It lies
    // beside the target because a rename cannot cross file systems. A name already taken moves on
    // to the next counter value; other errors end the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = folder + '/' + '.' + NameOf(target_) + '.' + QByteArray::number(::getpid()) +
                     '.' + QByteArray::number(temporaryCounter++) + ".tmp";
        fd_ = ::open(temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
        error = Failure("write", errno);
        // Cleared so that Abandon does not delete a file this object never created.
        temporary_.clear();
        return false;
    }
    owned_ = true;
    return true;
}

bool OutputFile::Flush() {
    if (errno_ != 0) return false;
    // After a failure the buffer keeps its content, but errno_ bars another try: part of it may
    // already be written and would appear twice.
    if (!buffer_.empty() && !WriteAll(fd_, buffer_.data(), buffer_.size(), errno_)) return false;
    buffer_.clear();
    return true;
}

bool OutputFile::Write(const char* data, std::size_t size) {
    if (errno_ != 0 || fd_ < 0) return false;
    // Flushing before the new piece keeps the bytes in order: with 65000 bytes held, a piece of
    // 1000 would pass 65536, so the 65000 go out first.
    if (buffer_.size() + size > kBufferBytes && !Flush()) return false;
    // The buffer is empty here, because a piece this large next to held bytes has just forced a
    // flush. It can therefore bypass the buffer.
    if (size >= kBufferBytes) return WriteAll(fd_, data, size, errno_);
    buffer_.insert(buffer_.end(), data, data + size);
    return true;
}

bool OutputFile::Commit(QString& error) {
    if (fd_ < 0) {
        error = QStringLiteral("cannot write %1: not open").arg(path_);
        return false;
    }
    if (!Flush()) {
        error = Failure("write", errno_);
        Abandon();
        return false;
    }
    if (direct_) {
        const int fd = fd_;
        // Given up before the close, so that the destructor cannot close the same number again.
        // Standard output is not owned and stays open.
        fd_ = -1;
        if (owned_ && ::close(fd) != 0 && errno != EINTR) {
            error = Failure("write", errno);
            return false;
        }
        return true;
    }
    // The data reaches the disk before the name does, so a crash leaves the old file or the new
    // one, never an empty one.
    if (::fsync(fd_) != 0) {
        // The message is built before Abandon, whose close and unlink may change errno.
        error = Failure("write", errno);
        Abandon();
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        error = Failure("write", errno);
        Abandon();
        return false;
    }
    if (::rename(temporary_.constData(), target_.constData()) != 0) {
        error = Failure("write", errno);
        Abandon();
        return false;
    }
    // The temporary name no longer exists after the rename; clearing it leaves Abandon nothing to
    // delete.
    temporary_.clear();
    const int folder = ::open(FolderOf(target_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        // The rename is kept once the folder is on disk; folders that cannot be flushed (some
        // network file systems) leave it to the system.
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

// Can be called repeatedly: each resource is marked as gone once released, and after a successful
// Commit nothing is left to do.
void OutputFile::Abandon() {
    if (fd_ >= 0 && owned_) ::close(fd_);
    fd_ = -1;
    if (!temporary_.isEmpty()) {
        ::unlink(temporary_.constData());
        temporary_.clear();
    }
}

bool WriteOutput(const QString& path, const QByteArray& data, QString& error) {
    OutputFile file;
    if (!file.Open(path, error)) return false;
    file.Write(data.constData(), static_cast<std::size_t>(data.size()));
    return file.Commit(error);
}

}  // namespace Cli
