/*
 * In-memory doubles for the attention tests. FakeWindows becomes the shared SessionWindows for its
 * lifetime, owns plain SessionManagers with their titles, and records showSession and activation
 * calls. FakeNotifier records deliveries and can emit the click and failure signals. FakeBadge
 * records each count it is given. Tests build windows and sessions through FakeWindows and drive
 * state changes with setState, which also posts the change notification.
 */
#pragma once

#include "core/NotificationNames.h"
#include "attention/SessionWindows.h"
#include "core/NotificationCenter.h"
#include "platform/iface/LauncherBadge.h"
#include "platform/iface/UserNotifier.h"
#include "sessions/AgentProvider.h"
#include "sessions/SessionManager.h"

#include <QList>
#include <QString>
#include <memory>

// Windows made of bare session managers; "showing" a session switches like a terminal pane does.
class FakeWindows final : public SessionWindows {
public:
    // setShared returns the previous object, which the destructor puts back, so nested fakes must
    // be destroyed in reverse order.
    FakeWindows() { previous_ = SessionWindows::setShared(this); }
    ~FakeWindows() override {
        SessionWindows::setShared(previous_);
        // The previous object is restored before the managers are deleted, so the shared pointer
        // never names this object once its managers are gone.
        qDeleteAll(owned_);
    }

    // owned_ and titles_ are kept index-aligned; an empty projectDir leaves the manager's default
    // untouched.
    SessionManager* addWindow(const QString& projectDir = {}, const QString& title = {}) {
        auto* m = new SessionManager;
        if (!projectDir.isEmpty()) m->projectDir = projectDir;
        owned_ << m;
        titles_ << title;
        return m;
    }
    // m must come from addWindow; both lists drop the same position so they stay aligned.
    void closeWindow(SessionManager* m) {
        const qsizetype i = owned_.indexOf(m);
        owned_.removeAt(i);
        titles_.removeAt(i);
        delete m;
    }

    SessionRef addSession(SessionManager* m, const QString& name, const QString& agentID = QStringLiteral("claude"),
                          SessionState state = SessionState::idle) {
        // "shell" gets a fresh ShellProvider; any other id is looked up in the registry.
        AgentProviderRef agent = agentID == QStringLiteral("shell") ? std::make_shared<ShellProvider>()
                                                                    : AgentRegistry::provider(agentID);
        auto s = std::make_shared<Session>(QUuid::createUuid(), name, std::nullopt, agent);
        s->state = state;
        // The back-pointer lets setState post its notification from the session's manager.
        s->manager = m;
        m->sessions << s;
        return s;
    }
    // Unlike assigning state directly, this posts kSessionStateDidChange with the session id, so
    // observers react as they would to a real change.
    static void setState(const SessionRef& s, SessionState state) {
        s->state = state;
        NotificationCenter::shared().post(kSessionStateDidChange, s->manager.data(),
                                          {{QString::fromLatin1(kSessionIDKey), s->id}});
    }

    QList<SessionManager*> managers() const override { return owned_; }
    SessionManager* focusedManager() const override { return focused; }
    // An unknown manager gives indexOf -1, and value() then returns an empty title.
    QString windowTitle(SessionManager* m) const override { return titles_.value(owned_.indexOf(m)); }
    // Every call is recorded, but only a valid index switches the active session and posts
    // kActiveSessionDidChange.
    void showSession(SessionManager* m, int index) override {
        shown << qMakePair(m, index);
        if (index >= 0 && index < m->sessions.size()) {
            m->activeSessionIndex = index;
            NotificationCenter::shared().post(kActiveSessionDidChange, m);
        }
    }
    void activateApplication() override { ++activations; }

    SessionManager* focused = nullptr;
    QList<QPair<SessionManager*, int>> shown;
    int activations = 0;

private:
    QList<SessionManager*> owned_;
    QStringList titles_;
    SessionWindows* previous_ = nullptr;
};

struct Posted {
    QString title;
    QString body;
    QString identifier;
};

class FakeNotifier final : public UserNotifier {
public:
    bool isAvailable() const override { return available; }
    void deliver(const QString& title, const QString& body, const QString& identifier) override {
        posted.append({title, body, identifier});
    }
    // Emits the base class signals, as a real notifier does when the user clicks or delivery
    // fails.
    void click(const QString& identifier) { emit activated(identifier); }
    void fail(const QString& why) { emit deliveryFailed(why); }

    // Setting this false makes isAvailable report no notification service.
    bool available = true;
    QList<Posted> posted;
};

class FakeBadge final : public LauncherBadge {
public:
    void setCount(int count) override { counts << count; }
    QList<int> counts;
};
