/*
 * Connects a child process on a pseudo-terminal to the TerminalSurface that emulates its screen.
 * What the surface writes and its size changes go to the current PtyProcess. Each chunk the child
 * prints is first emitted as received and then fed to the surface. start replaces an ended
 * PtyProcess with a new one. childEnded turns the wait status into an exit code or a terminating
 * signal, logs it, then emits processEnded.
 */
#include "sessions/terminal/TerminalHost.h"

#include "core/Log.h"
#include "sessions/terminal/PtyProcess.h"
#include "sessions/terminal/TerminalSurface.h"

#include <sys/wait.h>

TerminalHost::TerminalHost(int columns, int rows, QObject* parent)
    : QObject(parent), surface_(new TerminalSurface(columns, rows, this)) {
    // The writer and the resize handler test pty_ on every call, so input and resizes before the
    // first start go nowhere.
    surface_->setWriter([this](QByteArrayView bytes) {
        if (pty_) pty_->write(bytes.data(), size_t(bytes.size()));
    });
    connect(surface_, &TerminalSurface::resized, this, [this](int columns, int rows, int pixelWidth, int pixelHeight) {
        if (pty_) pty_->setWindowSize({columns, rows, pixelWidth, pixelHeight});
    });
}

TerminalHost::~TerminalHost() {
    // The child goes first: nothing it still writes may reach a surface being taken down.
    delete pty_;
    pty_ = nullptr;
    // The writer lambda captures this host. Clearing it means the surface, deleted later as a
    // QObject child, cannot call back into a host already half torn down.
    surface_->setWriter(nullptr);
}

bool TerminalHost::start(const QString& executable, const QStringList& arguments, const QStringList& environment,
                         const QString& workingDirectory) {
    if (pty_ && pty_->isRunning()) {
        error_ = QStringLiteral("the terminal is already running a child process");
        return false;
    }
    if (pty_) {
        // The previous child has ended (a shell tab starting its shell again): drop its terminal.
        pty_->disconnect(this);
        pty_->deleteLater();
        pty_ = nullptr;
    }
    auto* pty = new PtyProcess(this);
    connect(pty, &PtyProcess::received, this, [this](QByteArrayView bytes) {
        emit received(bytes);
        surface_->feed(bytes);
    });
    connect(pty, &PtyProcess::finished, this, &TerminalHost::childEnded);
    // The child starts at the surface's current size, pixels included; later changes arrive
    // through the resized connection.
    const PtyProcess::Size size{surface_->columns(), surface_->rows(), surface_->pixelWidth(), surface_->pixelHeight()};
    if (!pty->start(executable, arguments, environment, workingDirectory, size)) {
        error_ = pty->errorString();
        // The failed PtyProcess is deleted at once. pty_ is null at this point, so isRunning is
        // false and processId returns -1.
        delete pty;
        return false;
    }
    // The previous child's error, exit code and signal are cleared only once a new child has
    // actually started.
    pty_ = pty;
    error_.clear();
    exitCode_.reset();
    termSignal_ = 0;
    return true;
}

void TerminalHost::terminate(int graceMs) {
    if (pty_) pty_->terminate(graceMs);
}

bool TerminalHost::isRunning() const {
    return pty_ && pty_->isRunning();
}

qint64 TerminalHost::processId() const {
    return pty_ ? qint64(pty_->pid()) : -1;
}

void TerminalHost::sendBytes(QByteArrayView bytes) {
    surface_->sendBytes(bytes);
}

void TerminalHost::sendText(QStringView text) {
    surface_->sendText(text);
}

void TerminalHost::childEnded(int status) {
    // Examples: a child calling exit(3) gives exitCode_ 3 and logs exitCode=3. A child killed by
    // SIGKILL gives no exit code, termSignal_ 9, and logs nil.
    if (WIFEXITED(status)) {
        exitCode_ = WEXITSTATUS(status);
    } else {
        exitCode_.reset();
        if (WIFSIGNALED(status)) termSignal_ = WTERMSIG(status);
    }
    SystemLog::write(u"AgentTerminalView",
                     QStringLiteral("processTerminated exitCode=%1")
                         .arg(exitCode_ ? QString::number(*exitCode_) : QStringLiteral("nil")));
    emit processEnded(exitCode_);
}
