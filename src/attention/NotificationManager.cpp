/*
 * Watches session state changes and turns them into desktop notifications and a launcher badge
 * count. Each state or list change runs sessionsChanged. It compares every session's state with
 * the one stored under its id on the previous run and notifies about sessions other than the
 * focused one that newly need attention or become ready for input. It then emits and badges the
 * number of sessions needing attention. Notification identifiers carry a prefix and the session
 * id, which notificationClicked parses back to show that session. The shared instance is made on
 * demand with no notifier or badge, unless installShared placed one first.
 */
#include "attention/NotificationManager.h"

#include "core/NotificationNames.h"
#include "attention/SessionWindows.h"
#include "core/Log.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "platform/iface/LauncherBadge.h"
#include "platform/iface/UserNotifier.h"
#include "sessions/SessionManager.h"

#include <QPointer>
#include <QSet>

namespace {

constexpr char16_t kTag[] = u"NotificationManager";

// Ids are written without braces and in upper case, for example "needsAttention-" followed by the
// uppercase uuid.
QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Holds the shared instance; installShared replaces its content and so destroys any instance held
// before.
std::unique_ptr<NotificationManager>& installed() {
    static std::unique_ptr<NotificationManager> manager;
    return manager;
}

}  // namespace

NotificationManager::NotificationManager(SessionWindows* windows, std::shared_ptr<UserNotifier> notifier,
                                         std::shared_ptr<LauncherBadge> badge, QObject* parent)
    : QObject(parent), windows_(windows), notifier_(std::move(notifier)), badge_(std::move(badge)) {
    // Checked once, at construction: without a usable notifier, every notification goes to the
    // system log instead.
    canUseNotifications_ = notifier_ && notifier_->isAvailable();
    if (notifier_) {
        connect(notifier_.get(), &UserNotifier::activated, this,
                [this](const QString& identifier) { notificationClicked(identifier); });
        connect(notifier_.get(), &UserNotifier::deliveryFailed, this, [](const QString& description) {
            SystemLog::write(kTag, QStringLiteral("Failed to deliver notification: ") + description);
        });
    }
    auto changed = [this](const Notification&) { sessionsChanged(); };
    NotificationCenter::shared().observe(kSessionStateDidChange, this, changed);
    NotificationCenter::shared().observe(kSessionListDidChange, this, changed);
}

NotificationManager::~NotificationManager() = default;

NotificationManager& NotificationManager::shared() {
    std::unique_ptr<NotificationManager>& m = installed();
    // This default has neither notifier nor badge, so it only logs and counts.
    if (!m) m = std::make_unique<NotificationManager>(nullptr, nullptr, nullptr);
    return *m;
}

void NotificationManager::installShared(std::unique_ptr<NotificationManager> manager) {
    installed() = std::move(manager);
}

SessionWindows& NotificationManager::windows() const {
    return windows_ ? *windows_ : SessionWindows::shared();
}

void NotificationManager::sendNotification(const QString& title, const QString& body, const QString& identifier) {
    if (!canUseNotifications_) {
        SystemLog::write(kTag, title + QStringLiteral(": ") + body);
        return;
    }
    notifier_->deliver(title, body, identifier);
}

void NotificationManager::sessionsChanged() {
    SessionWindows& w = windows();
    const SessionManager* focusedManager = w.focusedManager();
    // The focused window's active session never triggers a notification.
    const SessionRef focused = focusedManager ? focusedManager->activeSession() : nullptr;

    int attention = 0;
    QSet<QUuid> seen;
    for (SessionManager* manager : w.managers()) {
        // A copy: posting may run code that changes the list.
        const QList<SessionRef> sessions = manager->sessions;
        for (const SessionRef& s : sessions) {
            seen.insert(s->id);
            // A session seen for the first time counts as previously idle, so one that appears
            // already needing attention is notified at once.
            const SessionState previous = previousStates_.value(s->id, SessionState::idle);
            const SessionState current = s->state;
            if (current == SessionState::needsAttention) ++attention;
            if (s != focused && current != previous) {
                if (current == SessionState::needsAttention) {
                    sendNotification(QStringLiteral("Session needs attention"),
                                     s->name + QStringLiteral(" \u2014 permission prompt or error"),
                                     needsAttentionIdentifier(s->id));
                } else if (current == SessionState::userInput && previous != SessionState::idle) {
                    const QString agent = s->agent ? s->agent->displayName() : QString();
                    sendNotification(agent + QStringLiteral(" finished"), s->name + QStringLiteral(" is waiting for input"),
                                     finishedIdentifier(s->id));
                }
            }
            // The state is stored even when no notification went out, so the next run compares
            // against it.
            previousStates_.insert(s->id, current);
        }
    }
    // Ids not seen in this pass are erased, so the map holds only sessions that still exist.
    for (auto it = previousStates_.begin(); it != previousStates_.end();) {
        it = seen.contains(it.key()) ? std::next(it) : previousStates_.erase(it);
    }

    // The signal fires only when the count differs from the last run.
    const bool changed = attention != attentionCount_;
    attentionCount_ = attention;
    if (changed) emit attentionCountChanged(attention);
    QPointer<NotificationManager> self(this);
    // The badge update goes through runOnMain with a guarded pointer and is skipped if this
    // manager is destroyed first.
    runOnMain([self, attention] {
        if (self) self->updateBadge(attention);
    });
}

void NotificationManager::updateBadge(int count) {
    // The desktop hears of the count only when it changes: state changes arrive in bursts.
    if (shownBadge_ == count) return;
    shownBadge_ = count;
    if (badge_) badge_->setCount(count);
}

void NotificationManager::notificationClicked(const QString& identifier) {
    // An identifier without a parsable id is ignored.
    const std::optional<QUuid> id = sessionIDFromIdentifier(identifier);
    if (!id) return;
    QPointer<NotificationManager> self(this);
    runOnMain([self, id = *id] {
        if (!self) return;
        SessionWindows& w = self->windows();
        // The first manager holding that id wins, and its window shows the session.
        for (SessionManager* manager : w.managers()) {
            const int index = manager->indexOf(id);
            if (index >= 0) {
                w.showSession(manager, index);
                return;
            }
        }
        // A closed session, or a watchdog's notification: the application only comes forward.
        w.activateApplication();
    });
}

QString NotificationManager::needsAttentionIdentifier(const QUuid& sessionID) {
    return QStringLiteral("needsAttention-") + uuidText(sessionID);
}

QString NotificationManager::finishedIdentifier(const QUuid& sessionID) {
    return QStringLiteral("finished-") + uuidText(sessionID);
}

QString NotificationManager::watchdogIdentifier() {
    // A watchdog identifier carries a fresh random uuid, so clicking it matches no session and
    // only brings the application forward.
    return QStringLiteral("watchdog-") + uuidText(QUuid::createUuid());
}

std::optional<QUuid> NotificationManager::sessionIDFromIdentifier(const QString& identifier) {
    // The prefixes contain no dash, so the first dash ends the prefix even though the uuid text
    // has dashes of its own. A string with no dash, or whose remainder is not a uuid, yields
    // nothing.
    const qsizetype dash = identifier.indexOf(u'-');
    if (dash < 0) return std::nullopt;
    const QUuid id = QUuid::fromString(QStringView(identifier).mid(dash + 1));
    if (id.isNull()) return std::nullopt;
    return id;
}
