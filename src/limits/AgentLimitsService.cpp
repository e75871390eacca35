/*
 * Fetches agent usage limits over HTTP and delivers them to subscribed handlers on the main
 * thread. All mutable state (observers, latest limits, fetch flag and timestamps) is touched only
 * by work run on the serial queue, so public methods either post work there or block on it with
 * sync. A fetch runs fetchIfNeeded, then perform, then the network callback and handleResponse,
 * which broadcasts new limits, retries once on a 401 with re-read credentials, or marks cached
 * limits stale. Queued work holds only a weak pointer, so the service must be owned by a
 * shared_ptr or that work never runs.
 */
#include "limits/AgentLimitsService.h"

#include "core/Log.h"
#include "core/MainThread.h"
#include "core/SerialQueue.h"

#include <QList>
#include <QPointer>

// A null clock falls back to the system UTC clock; a null session is created lazily in perform.
AgentLimitsService::AgentLimitsService(QString logLabel, const QString& queueLabel,
                                       std::shared_ptr<HttpClient> session, double minRefreshInterval,
                                       Clock now)
    : logLabel_(std::move(logLabel)),
      session_(std::move(session)),
      queue_(SerialQueue::named(queueLabel)),
      minRefreshInterval_(minRefreshInterval),
      now_(now ? std::move(now) : Clock(&AgentLimitsService::systemNow)) {}

AgentLimitsService::~AgentLimitsService() {
    // A network client belongs to the queue's thread and must be destroyed there.
    queue_.sync([this] { session_.reset(); });
}

QDateTime AgentLimitsService::systemNow() { return QDateTime::currentDateTimeUtc(); }

void AgentLimitsService::log(const QString& message) const { SystemLog::write(logLabel_, message); }

void AgentLimitsService::onQueue(std::function<void(AgentLimitsService&)> work) {
    queue_.async([weak = weak_from_this(), work = std::move(work)] {
        // A service destroyed before the work runs turns the work into a no-op.
        if (auto self = weak.lock()) work(*self);
    });
}

QUuid AgentLimitsService::subscribe(Handler handler) {
    const QUuid token = QUuid::createUuid();
    onQueue([token, handler = std::move(handler)](AgentLimitsService& s) {
        // A new subscriber gets the cached limits at once, and only the first observer starts a
        // fetch.
        s.observers_[token] = handler;
        if (s.latestLimits_) runOnMain([handler, limits = *s.latestLimits_] { handler(limits); });
        if (s.observers_.size() == 1) s.fetchIfNeeded();
    });
    return token;
}

void AgentLimitsService::unsubscribe(const QUuid& token) {
    onQueue([token](AgentLimitsService& s) { s.observers_.erase(token); });
}

void AgentLimitsService::refreshNow() {
    onQueue([](AgentLimitsService& s) { s.fetchIfNeeded(); });
}

std::optional<QDateTime> AgentLimitsService::lastSuccessfulFetch() const {
    std::optional<QDateTime> result;
    queue_.sync([&] { result = lastFetchSucceededAt_; });
    return result;
}

void AgentLimitsService::lastSuccessfulFetch(QObject* context,
                                             std::function<void(std::optional<QDateTime>)> done) const {
    std::weak_ptr<const AgentLimitsService> weak = weak_from_this();
    QPointer<QObject> target(context);
    // Reads the timestamp on the queue without blocking, then calls done on the main thread only
    // if the context object still exists.
    queue_.async([weak, target, done = std::move(done)] {
        auto self = weak.lock();
        if (!self) return;
        runOnMain([target, done, at = self->lastFetchSucceededAt_] {
            if (target) done(at);
        });
    });
}

bool AgentLimitsService::isFetching() const {
    bool result = false;
    queue_.sync([&] { result = fetchInFlight_; });
    return result;
}

void AgentLimitsService::fetchIfNeeded() {
    if (fetchInFlight_) return;
    // Throttles by start time, not success: with minRefreshInterval 30 the limit is 30000 ms, so a
    // fetch started 12 s ago blocks this one.
    if (lastFetchStartedAt_ && lastFetchStartedAt_->msecsTo(now()) < qint64(minRefreshInterval_ * 1000)) return;

    LimitsFetchPlan plan = buildRequest();
    switch (plan.kind) {
    case LimitsFetchPlan::Kind::Request:
        fetchInFlight_ = true;
        lastFetchStartedAt_ = now();
        perform(plan.request, false);
        break;
    case LimitsFetchPlan::Kind::StaleCredentials:
        // The start time is left alone so the next trigger looks at the credentials again at once.
        log(QStringLiteral("access token expired; marking cached limits stale"));
        markCachedLimitsStale();
        break;
    case LimitsFetchPlan::Kind::Unavailable:
        log(QStringLiteral("no credentials; skipping usage fetch"));
        break;
    }
}

void AgentLimitsService::perform(const HttpRequest& request, bool isRetry) {
    // The session is created on the queue's thread, where the destructor also releases it.
    if (!session_) session_ = std::make_shared<NetworkHttpClient>();
    // Kept so a 401 can be checked against freshly read credentials.
    const std::optional<QByteArray> sentAuthorization = request.header("Authorization");
    std::weak_ptr<AgentLimitsService> weak = weak_from_this();
    SerialQueue* queue = &queue_;
    session_->send(request, [weak, queue, sentAuthorization, isRetry](HttpResponse response) {
        // Skips posting to the queue once the service is gone; the lock inside still guards the
        // window between the two checks.
        if (weak.expired()) return;
        queue->async([weak, response = std::move(response), sentAuthorization, isRetry] {
            if (auto self = weak.lock()) self->handleResponse(response, sentAuthorization, isRetry);
        });
    });
}

void AgentLimitsService::handleResponse(const HttpResponse& response,
                                        const std::optional<QByteArray>& sentAuthorization, bool isRetry) {
    if (response.transportError) {
        fetchInFlight_ = false;
        log(QStringLiteral("usage fetch failed: ") + *response.transportError);
        return;
    }
    // A response without a status counts as success; 204 passes, 401 goes to the retry path, and
    // 500 is logged and dropped.
    if (response.status && (*response.status < 200 || *response.status > 299)) {
        if (*response.status == 401) {
            handleUnauthorized(sentAuthorization, isRetry);
            return;
        }
        fetchInFlight_ = false;
        log(QStringLiteral("usage fetch HTTP %1; skipping").arg(*response.status));
        return;
    }
    // Cleared before decoding so a bad body still lets the next trigger fetch; only a decoded body
    // sets the success time.
    fetchInFlight_ = false;
    const std::optional<AgentLimits> limits = decodeLimits(response.body);
    if (!limits) {
        log(QStringLiteral("failed to decode usage response"));
        return;
    }
    lastFetchSucceededAt_ = now();
    applyAndBroadcast(*limits);
}

void AgentLimitsService::handleUnauthorized(const std::optional<QByteArray>& sentAuthorization, bool isRetry) {
    // Only the first 401 retries, and fetchInFlight_ stays true through the retry; an unchanged
    // header means retrying is pointless, so the limits go stale.
    if (!isRetry) {
        // The agent may have renewed its token since we read it.
        LimitsFetchPlan plan = buildRequest();
        if (plan.kind == LimitsFetchPlan::Kind::Request &&
            plan.request.header("Authorization") != sentAuthorization) {
            log(QStringLiteral("usage fetch HTTP 401; retrying with re-read credentials"));
            perform(plan.request, true);
            return;
        }
    }
    fetchInFlight_ = false;
    log(QStringLiteral("usage fetch HTTP 401; marking cached limits stale"));
    markCachedLimitsStale();
}

void AgentLimitsService::markCachedLimitsStale() {
    // Does nothing without cached limits or when they are already stale, so repeated 401s
    // broadcast once.
    if (!latestLimits_ || latestLimits_->stale) return;
    AgentLimits stale = *latestLimits_;
    stale.stale = true;
    applyAndBroadcast(stale);
}

void AgentLimitsService::applyAndBroadcast(const AgentLimits& limits) {
    // Equal limits are not rebroadcast; the handlers are copied so changes to observers after this
    // point don't affect this delivery.
    if (latestLimits_ && *latestLimits_ == limits) return;
    latestLimits_ = limits;
    QList<Handler> handlers;
    handlers.reserve(qsizetype(observers_.size()));
    for (const auto& entry : observers_) handlers.append(entry.second);
    if (handlers.isEmpty()) return;
    runOnMain([handlers, limits] {
        for (const Handler& h : handlers) h(limits);
    });
}
