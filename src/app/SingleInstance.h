#pragma once

#include <QObject>
#include <QString>
#include <optional>

class QLocalServer;

// One application per user: a second launch asks the running one to "reopen" (the same rule
// as clicking the application's icon) or to open a project, and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The longest request line taken: "open " and a base64 path (PATH_MAX bytes and then some).
    static constexpr qsizetype kMaxLine = 16 * 1024;
    // A connection that sends no complete request within this long is closed.
    static constexpr int kRequestTimeoutMs = 5000;

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    struct Forwarded {
        bool handled = false;  // another instance answered
        QString error;         // and refused the request with this message
    };
    // Asks a running instance to reopen, or to open `project` in a window of its own.
    Forwarded forwardToRunningInstance(const std::optional<QString>& project = std::nullopt);

    enum class Listen { Listening, AnotherInstance, Failed };
    // Starts listening, creating the socket's directory first. Whoever holds the lock beside the
    // socket ("<socket>.lock") is the instance, so two launches at the same moment cannot both
    // listen; a socket file left by a crash is replaced.
    Listen listen();

    static QString defaultSocketPath();
    // Why `path` cannot be opened as a project; empty when it is a directory.
    static QString projectError(const QString& path);

Q_SIGNALS:
    void reopenRequested();
    void openRequested(const QString& project);

private:
    void serve(class QLocalSocket* client);
    QString path_;
    QLocalServer* server_ = nullptr;
    int lockFd_ = -1;
};
