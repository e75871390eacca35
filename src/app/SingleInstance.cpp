#include "app/SingleInstance.h"

#include "core/Log.h"
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), path_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::defaultSocketPath() {
    return Paths::runtimeDir() + QStringLiteral("/varnix-%1").arg(getuid());
}

QString SingleInstance::projectError(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return QStringLiteral("no such directory: %1").arg(path);
    if (!info.isDir()) return QStringLiteral("not a directory: %1").arg(path);
    return {};
}

SingleInstance::Forwarded SingleInstance::forwardToRunningInstance(const std::optional<QString>& project) {
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(500)) return {};
    // A path may hold any byte but NUL, a line break included: it travels encoded.
    socket.write(project ? "open " + project->toUtf8().toBase64() + "\n" : QByteArray("reopen\n"));
    socket.waitForBytesWritten(500);
    // The answer tells us the other side is alive and handled it.
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < kMaxLine && socket.waitForReadyRead(2000)) answer += socket.readAll();
    answer = answer.left(answer.indexOf('\n'));
    if (answer == "ok") return {true, {}};
    if (answer.startsWith("error ")) return {true, QString::fromUtf8(answer.mid(6))};
    return {};
}

SingleInstance::Listen SingleInstance::listen() {
    // On the very first run the directory may not exist yet; without it nothing listens and a
    // second launch would start a second instance.
    const QString dir = QFileInfo(path_).absolutePath();
    if (!QFileInfo(dir).isDir()) {
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The socket file alone cannot decide: with access options Qt binds elsewhere and renames
    // over whatever is at the path, a live instance's socket included.
    if (lockFd_ < 0) {
        const int fd = ::open(QFile::encodeName(path_ + QStringLiteral(".lock")).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return Listen::AnotherInstance;
        }
        lockFd_ = fd;  // held (or not to be had: then the socket alone decides) until the end
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalSocket probe;
    probe.connectToServer(path_);
    if (probe.waitForConnected(500)) return Listen::AnotherInstance;
    if (!server_->listen(path_)) {
        // A socket left by a crash: nobody answered on it.
        QLocalServer::removeServer(path_);
        if (!server_->listen(path_)) {
            SystemLog::write(u"Varnix", QStringLiteral("could not listen at %1: %2").arg(path_, server_->errorString()));
            return Listen::Failed;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) serve(client);
    });
    return Listen::Listening;
}

void SingleInstance::serve(QLocalSocket* client) {
    // Bounded in size and in time: a client that never ends its line is dropped.
    client->setReadBufferSize(kMaxLine + 1);
    QTimer::singleShot(kRequestTimeoutMs, client, [client] { client->abort(); });
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QLocalSocket::readyRead, client, [this, client] {
        if (!client->canReadLine()) {
            if (client->bytesAvailable() > kMaxLine) client->abort();
            return;
        }
        const QByteArray line = client->readLine(kMaxLine + 1).trimmed();
        if (line == "reopen") {
            client->write("ok\n");
            Q_EMIT reopenRequested();
        } else if (line.startsWith("open ")) {
            const QString project = QString::fromUtf8(QByteArray::fromBase64(line.mid(5)));
            const QString error = project.isEmpty() ? QStringLiteral("no project named") : projectError(project);
            if (error.isEmpty()) {
                client->write("ok\n");
                Q_EMIT openRequested(project);
            } else {
                SystemLog::write(u"Varnix", QStringLiteral("not opening a project: %1").arg(error));
                client->write("error " + error.toUtf8().replace('\n', ' ') + "\n");
            }
        }
        client->disconnectFromServer();
    });
}
