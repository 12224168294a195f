/*
 * Lets one process at a time hold a lock file, using a non-blocking flock.
 */
#include "platform/ui/instance/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>

namespace platform::ui {

SingleInstance::SingleInstance(QString name, QString folder) {
    if (folder.isEmpty()) {
        folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (folder.isEmpty() || !QDir(folder).exists())
            path_ = QDir::tempPath() + '/' + name + '-' + QString::number(getuid());
        else
            path_ = QDir(folder).filePath(name);
    } else {
        path_ = QDir(folder).filePath(name);
    }
}

SingleInstance::~SingleInstance() { Release(); }

bool SingleInstance::Acquire() {
    // A second open would get its own lock state and be refused by the lock already held here.
    if (fd_ >= 0) return true;
    // O_NOFOLLOW makes the open fail when the path is a symbolic link.
    int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

// Does nothing when no lock is held; the file itself stays on disk.
void SingleInstance::Release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace platform::ui
