/*
 * Builds the notice that tells a parent session its sub-agent has finished a turn or exited, and
 * writes optional trace lines. message copies the installed composer under a mutex and calls it
 * outside the lock. setComposer swaps the composer and restores the default when given null.
 * OrchTrace appends each line to a file named by an environment variable, when that variable is
 * set.
 */
#include "sessions/OrchestratorNotify.h"

#include <QFile>
#include <mutex>

namespace OrchestratorNotify {

QString Event::description() const {
    if (kind == Kind::turnFinished) return QStringLiteral("turnFinished");
    // An absent exit code prints as "nil".
    return QStringLiteral("exited(code: %1)").arg(code ? QString::number(*code) : QStringLiteral("nil"));
}

namespace {

std::mutex composerMutex;

// The notice is typed into a terminal: a control character in a name (a restored or renamed
// session) must not act as a key there.
QString printable(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0)) c = u' ';
    return out;
}

std::optional<QString> compose(const Event& event, bool hasParent, const QString& name, const QString& sessionID) {
    // A session without a parent gets no notice.
    if (!hasParent) return std::nullopt;
    const QString who = QStringLiteral("[varnix] sub-agent \"") + printable(name) + QLatin1Char('"');
    const QString read = QStringLiteral("read result(session_id: \"") + sessionID + QStringLiteral("\")");
    if (event.kind == Event::Kind::turnFinished) return who + QStringLiteral(" finished its turn \u2014 ") + read;
    // An absent code reads "(code unknown)".
    const QString code = event.code ? QString::number(*event.code) : QStringLiteral("unknown");
    return who + QStringLiteral(" exited (code ") + code + QStringLiteral(") \u2014 ") + read +
           QStringLiteral(" for its final output");
}

Composer& installed() {
    // A function-local static, initialised once with the default composer.
    static Composer composer = compose;
    return composer;
}

}  // namespace

std::optional<QString> message(const Event& event, bool hasParent, const QString& name, const QString& sessionID) {
    Composer composer;
    {
        std::lock_guard lock(composerMutex);
        // The copy lets a concurrent setComposer leave this call unaffected, and running outside
        // the lock lets the composer itself call setComposer without deadlock.
        composer = installed();
    }
    return composer(event, hasParent, name, sessionID);
}

Composer setComposer(Composer composer) {
    std::lock_guard lock(composerMutex);
    // The previous composer is returned so a caller can restore it later.
    Composer previous = std::move(installed());
    installed() = composer ? std::move(composer) : Composer(compose);
    return previous;
}

}  // namespace OrchestratorNotify

namespace OrchTrace {

void log(const QString& text) {
    const QString path = qEnvironmentVariable("VRNX_ORCH_TRACE");
    // Unset or empty disables tracing. The variable is read on every call.
    if (path.isEmpty()) return;
    const QByteArray line = QStringLiteral("[orch-notify] %1\n").arg(text).toUtf8();
    // One open-append-close per line: the events queue and the main thread both write here.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    QFile file(path);
    // If the file cannot be opened, the line is dropped silently.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) file.write(line);
}

}  // namespace OrchTrace
