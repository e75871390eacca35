#pragma once

#include <QObject>
#include <functional>
#include <optional>

// One background job at a time for a view that is asked to refresh often. A request made while
// a job runs waits, replacing any request already waiting, so a burst of requests costs at most
// two runs and the last request always runs. Lives on the main thread; each job's continuation
// runs there, and not at all once the coalescer is gone.
class RefreshCoalescer : public QObject {
    Q_OBJECT
public:
    // Runs off the main thread; returns what to do back on it (may be empty).
    using Job = std::function<std::function<void()>()>;
    // Starts `work` somewhere off the main thread.
    using Runner = std::function<void(std::function<void()> work)>;

    explicit RefreshCoalescer(QObject* parent = nullptr);

    void request(Job job);

    bool isRunning() const { return running_; }
    bool hasWaiting() const { return waiting_.has_value(); }
    int started() const { return started_; }

    // Where jobs run; by default each on a thread of its own (they block on child processes,
    // which must not hold a pool's few threads).
    void setRunner(Runner runner) { runner_ = std::move(runner); }

private:
    void start(Job job);
    void finished(const std::function<void()>& continuation);

    Runner runner_;
    std::optional<Job> waiting_;
    bool running_ = false;
    int started_ = 0;
};
