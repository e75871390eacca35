#pragma once

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <unistd.h>

// Makes a path refuse writes for the test's lifetime: permissions for a normal user, the
// immutable attribute for root (who ignores permissions). `ok()` is false where neither works.
class ReadOnlyPath {
public:
    explicit ReadOnlyPath(QString path) : path_(std::move(path)) {
        if (::geteuid() != 0) {
            previous_ = QFile::permissions(path_);
            ok_ = QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                   QFileDevice::ExeUser);
        } else {
            immutable_ = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path_}) == 0;
            ok_ = immutable_;
        }
    }
    ~ReadOnlyPath() {
        if (immutable_) QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
        else if (ok_) QFile::setPermissions(path_, previous_);
    }
    bool ok() const { return ok_; }
    // What the system says about a refused write here.
    static bool isRefusal(const QString& text) {
        return text.contains(QStringLiteral("Permission denied"), Qt::CaseInsensitive) ||
               text.contains(QStringLiteral("Operation not permitted"), Qt::CaseInsensitive) ||
               text.contains(QStringLiteral("is not writable"), Qt::CaseInsensitive);
    }

private:
    QString path_;
    QFileDevice::Permissions previous_;
    bool ok_ = false;
    bool immutable_ = false;
};

inline void touchFile(const QString& path, const QByteArray& text = {}) { writeTextFile(path, text); }
