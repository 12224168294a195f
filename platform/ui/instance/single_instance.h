#pragma once
// One running copy of the program per user: an exclusive flock on a lock file named after the
// program, held open for the life of the process (the system drops it when the process ends,
// also after a crash). The descriptor is close-on-exec, so a restarted program does not inherit it.
#include <QString>

namespace platform::ui {

// The message a second copy shows before it ends.
inline const char* const kAlreadyRunningText =
    "Este programa já está sendo executado no seu computador.\rVeja na sua barra de tarefas.";

class SingleInstance {
public:
    // The lock file lives in folder (default: $XDG_RUNTIME_DIR, else /tmp with the user id in the name).
    explicit SingleInstance(QString name = "QuenorVermana10.OnlyOne", QString folder = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process now holds the lock (or held it already); false when another holds it
    // or the lock file cannot be opened.
    bool Acquire();
    // Gives the lock up (before a restart of the program).
    void Release();
    bool Held() const { return fd_ >= 0; }
    QString Path() const { return path_; }

private:
    QString path_;
    int fd_ = -1;
};

}  // namespace platform::ui
