/*
 * Gives each queue a QThread running its own event loop, with a plain QObject living on that
 * thread as the target of every queued call. Work posted through async, sync and after therefore
 * runs one item at a time, in posting order. Timers are created on that thread too, and the
 * destructor queues the shutdown behind any pending work.
 */
#include "core/SerialQueue.h"

#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <pthread.h>

namespace {

class QueueThread : public QThread {
public:
    explicit QueueThread(QString label) : label_(std::move(label)) {}
protected:
    void run() override {
        pthread_setname_np(pthread_self(), SerialQueue::threadName(label_).constData());
        exec();
    }
private:
    QString label_;
};

}  // namespace

// Example: a prefix followed by "indexer.background" loses the prefix, leaving 18 bytes, and is
// then cut to "indexer.backgro". A label that is only a prefix keeps it, since nothing would
// remain.
QByteArray SerialQueue::threadName(const QString& label) {
    QByteArray name = label.toUtf8();
    for (const char* prefix : {"com.varnix.", "varnix."}) {
        if (name.startsWith(prefix) && name.size() > qsizetype(qstrlen(prefix))) {
            name = name.mid(qstrlen(prefix));
            break;
        }
    }
    if (name.size() <= 15) return name;
    // If the byte at the cut continues a multibyte character, the cut moves back to that
    // character's lead byte, dropping the character whole.
    qsizetype cut = 15;
    while (cut > 0 && (uchar(name.at(cut)) & 0xC0) == 0x80) --cut;  // never half a UTF-8 character
    return name.left(cut);
}

SerialQueue::SerialQueue(const QString& label) : label_(label) {
    thread_ = new QueueThread(label);
    thread_->setObjectName(label);
    context_ = new QObject;
    // Moved before start, so that calls queued to context_ are delivered by the new thread's own
    // event loop.
    context_->moveToThread(thread_);
    thread_->start();
}

SerialQueue::~SerialQueue() {
    // Queued work still runs: quit is queued behind it.
    QObject* ctx = context_;
    QThread* th = thread_;
    QMetaObject::invokeMethod(ctx, [ctx, th] {
        delete ctx;
        th->quit();
    }, Qt::QueuedConnection);
    // A wait from the queue's own thread would never return, so only other threads wait.
    if (QThread::currentThread() != th) th->wait();
    delete th;
}

void SerialQueue::async(std::function<void()> fn) {
    QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
}

void SerialQueue::sync(const std::function<void()>& fn) {
    // A blocking queued call from the queue's own thread would deadlock, hence the direct call.
    if (isCurrent()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(context_, fn, Qt::BlockingQueuedConnection);
}

void SerialQueue::after(int ms, std::function<void()> fn) {
    // Hopping onto the queue first makes the one-shot timer start on the queue's thread, where
    // context_ lives.
    async([this, ms, fn = std::move(fn)]() mutable { QTimer::singleShot(ms, context_, std::move(fn)); });
}

SerialQueue::Timer::~Timer() { stop(); }

void SerialQueue::Timer::stop() {
    if (!timer_) return;
    QTimer* t = timer_;
    // Cleared first, so a second stop, or the destructor's stop, does nothing.
    timer_ = nullptr;
    // Also from inside its own handler: it stops at once, the object goes at the next turn.
    auto cancel = [t] {
        t->stop();
        QObject::disconnect(t, nullptr, nullptr, nullptr);
        t->deleteLater();
    };
    if (queue_->isCurrent()) cancel();
    else queue_->sync(cancel);
}

std::unique_ptr<SerialQueue::Timer> SerialQueue::repeating(int intervalMs, std::function<void()> fn) {
    auto handle = std::make_unique<Timer>();
    handle->queue_ = this;
    // sync guarantees timer_ is set before the handle is returned. Connecting with t as the
    // context runs fn on the queue's thread.
    sync([&] {
        auto* t = new QTimer(context_);
        t->setInterval(intervalMs);
        t->setTimerType(Qt::PreciseTimer);
        QObject::connect(t, &QTimer::timeout, t, std::move(fn));
        t->start();
        handle->timer_ = t;
    });
    return handle;
}

bool SerialQueue::isCurrent() const { return QThread::currentThread() == thread_; }

SerialQueue& SerialQueue::named(const QString& label) {
    // Never destroyed: queues may still run while static destructors go.
    static QMutex mutex;
    static auto* queues = new QHash<QString, SerialQueue*>;
    QMutexLocker lock(&mutex);
    auto it = queues->find(label);
    if (it == queues->end()) it = queues->insert(label, new SerialQueue(label));
    return **it;
}
