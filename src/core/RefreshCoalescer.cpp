/*
 * Runs at most one refresh job at a time. request starts a job when none is running, and otherwise
 * keeps only the newest request. finished starts that kept request once the current job's
 * continuation has run on the main thread.
 */
#include "core/RefreshCoalescer.h"

#include "core/MainThread.h"

#include <QPointer>
#include <thread>

RefreshCoalescer::RefreshCoalescer(QObject* parent) : QObject(parent) {
    runner_ = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

void RefreshCoalescer::request(Job job) {
    if (running_) {
        waiting_ = std::move(job);
        return;
    }
    start(std::move(job));
}

void RefreshCoalescer::start(Job job) {
    running_ = true;
    ++started_;
    QPointer<RefreshCoalescer> self(this);
    runner_([self, job = std::move(job)] {
        std::function<void()> continuation = job();
        runOnMain([self, continuation = std::move(continuation)] {
            if (self) self->finished(continuation);
        });
    });
}

void RefreshCoalescer::finished(const std::function<void()>& continuation) {
    // Cleared before the continuation runs, so a request the continuation makes starts at once;
    // the older waiting job then stays queued behind that run.
    running_ = false;
    if (continuation) continuation();
    // The continuation may itself have asked again; that request is the one waiting now.
    if (waiting_ && !running_) {
        Job next = std::move(*waiting_);
        waiting_.reset();
        start(std::move(next));
    }
}
