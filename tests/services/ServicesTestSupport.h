#pragma once

#include "support/TestSupport.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>

// Sets an environment variable for a scope.
class ScopedServiceEnv {
public:
    ScopedServiceEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedServiceEnv() {
        if (had_) qputenv(name_, previous_);
        else qunsetenv(name_);
    }
private:
    const char* name_;
    bool had_;
    QByteArray previous_;
};

// Writes `bytes` to `path` and dates its content modification `mtime`.
inline bool writeDated(const QString& path, const QByteArray& bytes, const QDateTime& mtime) {
    if (!writeTextFile(path, bytes)) return false;
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(mtime, QFileDevice::FileModificationTime);
}

constexpr int kNetWaitMs = 20000;
