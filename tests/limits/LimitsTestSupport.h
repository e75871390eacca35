/*
 * Shared helpers for the limits tests: a hand-driven clock to inject into AgentLimitsService, a
 * subscriber that records deliveries, a drain step for queued work, small value builders, and
 * gtest printers for limit values. TestClock uses an atomic and Received shares its state. This is
 * because the clock is read from the service's queue and deliveries may come late or off the main
 * thread.
 */
#pragma once

#include "core/MainThread.h"
#include "limits/AgentLimitsService.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QList>
#include <atomic>
#include <memory>

// A clock the test moves by hand; read from the service's queue.
class TestClock {
public:
    // Starts at 2025-01-01 00:00 UTC, the moment utc(2025, 1, 1) builds, so tests can derive
    // expected reset times from it.
    TestClock() : ms_(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()) {}
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(ms_.load(), Qt::UTC); }
    // Seconds become whole milliseconds by truncation: advance(0.0015) moves 1 ms.
    void advance(double seconds) { ms_ += qint64(seconds * 1000); }
    AgentLimitsService::Clock fn() const {
        // The lambda captures this, so the TestClock must outlive every service holding the
        // returned function.
        return [this] { return now(); };
    }
private:
    std::atomic<qint64> ms_;
};

// Records what a subscriber receives. The state is shared so a late main-thread delivery
// never touches a dead object.
class Received {
public:
    AgentLimitsService::Handler handler() const {
        // The shared_ptr is captured by value, so State lives as long as any copy of the handler.
        // A delivery off the main thread is recorded in offMain rather than failing there.
        return [state = state_](const AgentLimits& limits) {
            if (!isMainThread()) state->offMain = true;
            state->values.append(limits);
        };
    }
    const QList<AgentLimits>& values() const { return state_->values; }
    qsizetype count() const { return state_->values.size(); }
    bool allOnMainThread() const { return !state_->offMain; }
private:
    struct State {
        QList<AgentLimits> values;
        bool offMain = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Lets queued service work finish and delivers the main-thread hops it scheduled.
inline void drain(const AgentLimitsService& service) {
    (void)service.lastSuccessfulFetch();
    // The service call comes first and posted events are handled after it, so hops that queued
    // work scheduled are delivered before drain returns.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Counts exact whole-line matches only.
inline int countLines(const LogCapture& log, const QString& line) {
    return int(log.lines().count(line));
}

inline LimitWindow window(double percent, std::optional<QDateTime> resetsAt = std::nullopt) {
    return LimitWindow{percent, resetsAt};
}

inline QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// Upper bound for waits in the limits tests: 30 seconds.
constexpr int kWaitMs = 30000;

#include <ostream>
// gtest uses these overloads to print LimitWindow and AgentLimits in failure messages; an absent
// window prints as "-".
inline void PrintTo(const LimitWindow& w, std::ostream* os) {
    *os << w.usedPercent << "%";
    if (w.resetsAt) *os << " until " << w.resetsAt->toString(Qt::ISODateWithMs).toStdString();
}
inline void PrintTo(const AgentLimits& l, std::ostream* os) {
    auto one = [os](const char* name, const std::optional<LimitWindow>& w) {
        *os << name << "=";
        if (w) PrintTo(*w, os);
        else *os << "-";
        *os << " ";
    };
    one("5h", l.fiveHour);
    one("week", l.weekly);
    one("opus", l.weeklyOpus);
    one("sonnet", l.weeklySonnet);
    *os << (l.stale ? "stale" : "fresh");
}
