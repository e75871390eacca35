#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class PtyProcess;
class TerminalSurface;

// A session's terminal: the child process on its pseudo-terminal and the surface that emulates
// its screen. The host feeds the child's output to the surface (after its own tap) and writes
// what the surface sends back to the child. No widget code: views draw the surface they are
// given, and the host lives as long as its session, shown or not.
class TerminalHost : public QObject {
    Q_OBJECT
public:
    // After a hang-up, what is left of the child's process group gets this long before it is killed.
    static constexpr int kHangUpGraceMs = 2000;

    explicit TerminalHost(int columns = 80, int rows = 24, QObject* parent = nullptr);
    ~TerminalHost() override;

    TerminalSurface* surface() const { return surface_; }

    // `environment` holds "NAME=value" entries (empty: this process's environment). TERM is set
    // to xterm-256color when it is missing. Once a child has ended another may be started.
    // False with errorString() set when it could not be started.
    bool start(const QString& executable, const QStringList& arguments, const QStringList& environment = {},
               const QString& workingDirectory = {});
    // Hangs up the child's process group and closes the terminal; whatever of the group is still
    // there `graceMs` later is killed (negative: never). The end is still reported.
    void terminate(int graceMs = kHangUpGraceMs);

    bool isRunning() const;
    qint64 processId() const;
    QString errorString() const { return error_; }
    // Set once the child has ended: its exit code, or the signal that killed it.
    std::optional<int> exitCode() const { return exitCode_; }
    int terminationSignal() const { return termSignal_; }

    // Typed input for the child, through the surface (so it is traced and encoded like keys).
    void sendBytes(QByteArrayView bytes);
    void sendText(QStringView text);

signals:
    // Every chunk read from the child, on the main thread, before the surface sees it.
    void received(QByteArrayView bytes);
    // The child ended: its exit code, or none when a signal ended it. Logged first as
    // "[AgentTerminalView] processTerminated exitCode=<code or nil>".
    void processEnded(std::optional<int> exitCode);

private:
    void childEnded(int status);

    TerminalSurface* surface_;
    PtyProcess* pty_ = nullptr;
    QString error_;
    std::optional<int> exitCode_;
    int termSignal_ = 0;
};
