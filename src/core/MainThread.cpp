/*
 * Sends work to the main thread through the application object's event queue, and provides two
 * lazily created pools of eight threads each for blocking jobs. runOnMain and runOnMainSync drop
 * the call without running it when no application object exists.
 */
#include "core/MainThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <algorithm>

void runOnMain(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void runOnMainSync(const std::function<void()>& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    // Blocks until the main loop has run fn. The same-thread check above is needed because a
    // blocking queued call to the caller's own thread would deadlock.
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

bool isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

namespace Pools {
namespace {
QThreadPool* makePool() {
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(8);
    return pool;
}
}  // namespace
QThreadPool* utility() {
    static QThreadPool* pool = makePool();
    return pool;
}
QThreadPool* userInitiated() {
    static QThreadPool* pool = makePool();
    return pool;
}
bool waitForAll(int msecs) {
    QDeadlineTimer deadline(msecs);
    // Both pools share one deadline, so the second pool only gets the time the first left over.
    // The user-initiated pool is still waited on when the utility pool timed out.
    const bool utilityDone = utility()->waitForDone(int(std::max<qint64>(deadline.remainingTime(), 0)));
    return userInitiated()->waitForDone(int(std::max<qint64>(deadline.remainingTime(), 0))) && utilityDone;
}
}  // namespace Pools
