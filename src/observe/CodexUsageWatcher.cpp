/*
 * Follows one Codex session's usage through a shared Core confined to a named SerialQueue. The
 * constructor enrolls an owner with TranscriptClaims and queues begin(), which starts a resolver
 * that skips rollouts other owners hold. When a rollout is found, watch() claims it, reads its
 * session id and starts a JSONLTailer whose lines fold into the usage state. Each usage change or
 * limits update builds a UsageSnapshot and posts it to the main thread, where it is dropped once
 * the watcher is destroyed. stop() and the destructor both queue teardown, which withdraws claims
 * only on its first run.
 */
#include "observe/CodexUsageWatcher.h"

#include "core/MainThread.h"
#include "core/SerialQueue.h"
#include "limits/AgentLimitsService.h"
#include "observe/TranscriptClaims.h"

#include <QDateTime>
#include <atomic>

// Confined to the watch queue, except the construction.
struct CodexUsageWatcher::Core : std::enable_shared_from_this<Core> {
    CodexUsageState usage;
    std::optional<QString> sessionID;
    Update onUpdate;
    SerialQueue& watchQueue = SerialQueue::named(kQueueLabel);
    std::unique_ptr<CodexRolloutResolver> resolver;
    std::unique_ptr<JSONLTailer> tailer;
    std::optional<AgentLimits> latestLimits;
    std::optional<QString> rolloutPath;
    QString workingDirectory;
    QDateTime createdAt;
    Options options;
    TranscriptClaims::Owner owner = 0;
    std::optional<QString> resumed;  // the conversation the session resumes
    // A separate shared flag lets snapshots already posted to the main thread see the destruction
    // without touching Core.
    std::shared_ptr<std::atomic<bool>> discarded = std::make_shared<std::atomic<bool>>(false);
    bool stopped = false;

    void begin() {
        if (stopped) return;
        CodexRolloutResolver::Options resolverOptions = options.resolver;
        const TranscriptClaims::Owner self = owner;
        // Rollouts held by another owner are refused first; the caller's own filter, if any, then
        // decides.
        resolverOptions.accept = [self, accept = options.resolver.accept](const QString& path) {
            return !TranscriptClaims::shared().isHeldByOther(path, self) && (!accept || accept(path));
        };
        resolver = std::make_unique<CodexRolloutResolver>(
            workingDirectory, createdAt, watchQueue, [this](const QString& path) { watch(path); },
            resolverOptions);
        resolver->start();
    }

    void watch(const QString& path) {
        TranscriptClaims& claims = TranscriptClaims::shared();
        claims.claim(path, owner);
        claims.setFollowing(owner, true);
        // A reserved conversation that turns out not to be the rollout found is released here.
        if (resumed && resumed != path) claims.release(*resumed, owner);
        rolloutPath = path;
        sessionID = CodexRolloutLocator::sessionID(path);
        // Sends the id and path at once, before any token record arrives.
        if (sessionID) emitSnapshot();
        tailer = std::make_unique<JSONLTailer>(
            path, watchQueue, [this](const QStringList& lines) { consume(lines); }, options.tailer);
        tailer->start();
    }

    void consume(const QStringList& lines) {
        bool changed = false;
        // applyLine comes first in the `||`, so every line is folded even after a change was seen.
        for (const QString& line : lines) changed = CodexUsage::applyLine(usage, line) || changed;
        if (changed) emitSnapshot();
    }

    void setLimits(const AgentLimits& limits) {
        latestLimits = limits;
        emitSnapshot();
    }

    void emitSnapshot() {
        UsageSnapshot snapshot;
        snapshot.tokensIn = usage.totalTokensIn;
        snapshot.tokensOut = usage.totalTokensOut;
        snapshot.model = usage.latestModel;
        // Empty limits are left out of the snapshot.
        if (latestLimits && !latestLimits->isEmpty()) snapshot.limits = latestLimits;
        snapshot.contextPercent = usage.latestContextPercent;
        snapshot.sessionID = sessionID;
        snapshot.transcriptPath = rolloutPath;
        // The flag, callback and snapshot are copied into the task, so the main thread reads
        // nothing from Core.
        runOnMain([discarded = discarded, onUpdate = onUpdate, snapshot] {
            if (!discarded->load() && onUpdate) onUpdate(snapshot);
        });
    }

    void teardown() {
        if (!stopped) TranscriptClaims::shared().withdraw(owner);
        stopped = true;
        if (resolver) resolver->cancel();
        resolver.reset();
        tailer.reset();
    }
};

CodexUsageWatcher::CodexUsageWatcher(const QString& workingDirectory,
                                     std::shared_ptr<AgentLimitsService> limitsService, Update onUpdate)
    : CodexUsageWatcher(workingDirectory, std::move(limitsService), std::move(onUpdate), Options{}) {}

CodexUsageWatcher::CodexUsageWatcher(const QString& workingDirectory,
                                     std::shared_ptr<AgentLimitsService> limitsService, Update onUpdate,
                                     Options options)
    : core_(std::make_shared<Core>()) {
    core_->onUpdate = std::move(onUpdate);
    core_->workingDirectory = workingDirectory;
    // Used as the resolver's `after`, so only rollouts modified after this moment are considered.
    core_->createdAt = QDateTime::currentDateTime();
    core_->options = std::move(options);
    core_->owner = TranscriptClaims::shared().enroll(workingDirectory);
    core_->watchQueue.async([core = core_] { core->begin(); });
    limits_.start(std::move(limitsService), core_, &core_->watchQueue);
}

CodexUsageWatcher::~CodexUsageWatcher() {
    // Set before stop(), so snapshots already on their way to the main thread are dropped. stop()
    // queues one teardown and this line queues a second; the second sees `stopped` and skips the
    // withdraw.
    core_->discarded->store(true);
    stop();
    core_->watchQueue.async([core = std::move(core_)] { core->teardown(); });
}

void CodexUsageWatcher::resumeConversation(const QString& path) {
    // Nothing happens unless the reservation is taken for this owner. On the queue, a stopped
    // watcher releases the path. If no rollout has been found yet, the path is remembered, and
    // watch() releases it if the found rollout differs. If a different rollout is already
    // followed, the path is released; the same path stays claimed.
    if (!TranscriptClaims::shared().takeReserved(path, core_->owner)) return;
    core_->watchQueue.async([core = core_, path] {
        if (core->stopped) TranscriptClaims::shared().release(path, core->owner);
        else if (!core->rolloutPath) core->resumed = path;
        else if (core->rolloutPath != path) TranscriptClaims::shared().release(path, core->owner);
    });
}

void CodexUsageWatcher::stop() {
    limits_.stop();
    core_->watchQueue.async([core = core_] { core->teardown(); });
}
