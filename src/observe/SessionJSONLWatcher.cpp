/*
 * SessionJSONLWatcher is a handle to a shared Core, and all of Core's state lives on the watch
 * queue. The constructor enrols with TranscriptClaims and queues begin, which records the
 * transcripts already present and starts a repeating resolve. Each resolve picks the transcript to
 * follow, claims it and replaces the tailer. The tailer's lines are folded into token totals, and
 * snapshots are posted to the main thread. The destructor sets discarded, stops, and hands the
 * Core to the queue for teardown, which withdraws every claim.
 */
#include "observe/SessionJSONLWatcher.h"

#include "core/MainThread.h"
#include "core/SerialQueue.h"
#include "limits/AgentLimitsService.h"
#include "observe/ClaudeTranscripts.h"
#include "observe/TranscriptClaims.h"

#include <QSet>

#include <atomic>

// Everything below is confined to the watch queue, except the construction.
struct SessionJSONLWatcher::Core : std::enable_shared_from_this<Core> {
    qint64 totalTokensIn = 0;
    qint64 totalTokensOut = 0;
    std::optional<QString> latestModel;
    std::optional<QString> sessionID;
    Update onUpdate;
    SerialQueue& watchQueue = SerialQueue::named(kQueueLabel);
    QString workingDirectory;
    QDateTime startTime;
    std::unique_ptr<JSONLTailer> tailer;
    std::optional<QString> currentPath;
    std::unique_ptr<SerialQueue::Timer> resolveTimer;
    std::optional<AgentLimits> latestLimits;
    Options options;
    // Owner numbers start at 1, so 0 means not yet enrolled.
    TranscriptClaims::Owner owner = 0;
    QSet<QString> preexisting;            // transcripts there when the watcher began
    std::optional<QString> resumed;       // the conversation the session resumes
    std::optional<QString> pendingSwitch; // a newer transcript seen once, taken when still free next round
    // Set on the main thread when the watcher is discarded; pending deliveries then do nothing.
    std::shared_ptr<std::atomic<bool>> discarded = std::make_shared<std::atomic<bool>>(false);
    bool stopped = false;

    void begin() {
        // If teardown has already run, no resolve timer is started.
        if (stopped) return;
        const QString directory =
            ClaudeTranscriptLocator::transcriptDirectory(workingDirectory, options.projectsRoot);
        // Without a time bound, every transcript present now counts as preexisting, however old it
        // is.
        for (const QString& path : ClaudeTranscriptLocator::transcriptsNewestFirst(directory, std::nullopt))
            preexisting.insert(path);
        resolveIfNeeded();
        // A weak pointer keeps the repeating timer from holding the Core alive; teardown resets
        // the timer.
        std::weak_ptr<Core> weak = weak_from_this();
        resolveTimer = watchQueue.repeating(options.resolveIntervalMs, [weak] {
            if (auto self = weak.lock()) self->resolveIfNeeded();
        });
    }

    void resolveIfNeeded() {
        const QString directory =
            ClaudeTranscriptLocator::transcriptDirectory(workingDirectory, options.projectsRoot);
        TranscriptClaims& claims = TranscriptClaims::shared();
        std::optional<QString> latest;
        for (const QString& path : ClaudeTranscriptLocator::transcriptsNewestFirst(directory, startTime)) {
            if (claims.isHeldByOther(path, owner)) continue;
            // Example: tab A enrolled first and still follows nothing, then tab B enrolled; an old
            // transcript present when B began is skipped by B and left for A. The resumed
            // conversation is exempt from this.
            if (path != resumed && preexisting.contains(path) && claims.hasEarlierWaiting(owner)) continue;
            latest = path;
            break;
        }
        // When nothing is found or the choice is unchanged, the pending switch is dropped, so a
        // newer candidate must be seen in two consecutive rounds.
        if (!latest || latest == currentPath) {
            pendingSwitch.reset();
            return;
        }
        // A newer transcript while one is followed: it may be the first of another tab in this
        // directory, whose watcher gets one round to take it before this one switches.
        if (currentPath && pendingSwitch != latest) {
            pendingSwitch = latest;
            return;
        }
        pendingSwitch.reset();
        // Another watcher may have claimed the path in the meantime; currentPath is unchanged, so
        // the next round tries again.
        if (!claims.claim(*latest, owner)) return;
        // The old transcript is released only after the new claim succeeded, so a failed claim
        // keeps the current file.
        if (currentPath) claims.release(*currentPath, owner);
        if (resumed && resumed != latest) {
            claims.release(*resumed, owner);
            resumed.reset();
        }
        claims.setFollowing(owner, true);
        // Destroying the old tailer ends its events and polling before the totals restart at zero
        // for the new file.
        tailer.reset();
        currentPath = latest;
        totalTokensIn = 0;
        totalTokensOut = 0;
        sessionID = ClaudeTranscriptLocator::sessionIDInTranscript(*latest);
        // When the id is found up front, a snapshot with zero totals goes out before the tailer
        // replays the file.
        if (sessionID) emitSnapshot();
        tailer = std::make_unique<JSONLTailer>(
            *latest, watchQueue, [this](const QStringList& lines) { consume(lines); }, options.tailer);
        // start delivers the file's whole existing content at once, so the totals cover the full
        // transcript.
        tailer->start();
    }

    void consume(const QStringList& lines) {
        bool changed = false;
        for (const QString& line : lines) {
            // Only the first session id found is kept.
            if (!sessionID) {
                if (auto id = ClaudeTranscriptLocator::sessionID(line)) {
                    sessionID = id;
                    changed = true;
                }
            }
            if (auto usage = ClaudeUsage::parseAssistantRecord(line)) {
                if (usage->shortModel) latestModel = usage->shortModel;
                totalTokensIn += usage->tokensIn;
                totalTokensOut += usage->tokensOut;
                changed = true;
            }
        }
        // One snapshot per batch of lines, not per line.
        if (changed) emitSnapshot();
    }

    void setLimits(const AgentLimits& limits) {
        latestLimits = limits;
        emitSnapshot();
    }

    void emitSnapshot() {
        UsageSnapshot snapshot;
        snapshot.tokensIn = totalTokensIn;
        snapshot.tokensOut = totalTokensOut;
        snapshot.model = latestModel;
        if (latestLimits && !latestLimits->isEmpty()) snapshot.limits = latestLimits;
        snapshot.sessionID = sessionID;
        snapshot.transcriptPath = currentPath;
        // The flag and handler are captured by value, not the Core; discarded is read on the main
        // thread when the task runs, so a destroyed watcher's pending snapshots do nothing.
        runOnMain([discarded = discarded, onUpdate = onUpdate, snapshot] {
            if (!discarded->load() && onUpdate) onUpdate(snapshot);
        });
    }

    void teardown() {
        // teardown can run twice (once from stop and once from the destructor), but the withdraw
        // happens only the first time.
        if (!stopped) TranscriptClaims::shared().withdraw(owner);
        stopped = true;
        resolveTimer.reset();
        tailer.reset();
    }
};

SessionJSONLWatcher::SessionJSONLWatcher(const QString& workingDirectory,
                                         std::shared_ptr<AgentLimitsService> limitsService, Update onUpdate)
    : SessionJSONLWatcher(workingDirectory, std::move(limitsService), std::move(onUpdate), Options{}) {}

SessionJSONLWatcher::SessionJSONLWatcher(const QString& workingDirectory,
                                         std::shared_ptr<AgentLimitsService> limitsService, Update onUpdate,
                                         Options options)
    : core_(std::make_shared<Core>()) {
    core_->onUpdate = std::move(onUpdate);
    core_->workingDirectory = workingDirectory;
    // Backdating by kStartWindowSeconds (10 s) lets a transcript created just before the watcher
    // count.
    core_->startTime = QDateTime::currentDateTime().addSecs(-kStartWindowSeconds);
    core_->options = std::move(options);
    // Enrolled here, on the creating thread, so that enrolment follows the order of the sessions.
    core_->owner = TranscriptClaims::shared().enroll(workingDirectory);
    core_->watchQueue.async([core = core_] { core->begin(); });
    limits_.start(std::move(limitsService), core_, &core_->watchQueue);
}

SessionJSONLWatcher::~SessionJSONLWatcher() {
    // Set before anything else, so snapshots already posted are dropped.
    core_->discarded->store(true);
    stop();
    // The last reference goes on the queue, where the tailer and timers live.
    core_->watchQueue.async([core = std::move(core_)] { core->teardown(); });
}

void SessionJSONLWatcher::resumeConversation(const QString& path) {
    // Taken at once, before the watcher's next look at the directory.
    if (!TranscriptClaims::shared().takeReserved(path, core_->owner)) return;
    core_->watchQueue.async([core = core_, path] {
        // After a teardown the withdraw has already happened, so the claim just taken is released
        // here rather than kept.
        if (core->stopped) TranscriptClaims::shared().release(path, core->owner);
        else core->resumed = path;
    });
}

void SessionJSONLWatcher::stop() {
    limits_.stop();
    // The Core stays referenced by core_ until the destructor, which queues the final teardown.
    core_->watchQueue.async([core = core_] { core->teardown(); });
}
