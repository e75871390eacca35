#pragma once

#include <QString>
#include <QUuid>
#include <optional>

// What makes a watchdog fire.
struct WatchdogTrigger {
    enum class Kind { periodic, needsAttention, idleAfterWork };
    Kind kind = Kind::needsAttention;
    int seconds = 30;  // periodic only; ticks every max(1, seconds)

    bool operator==(const WatchdogTrigger&) const = default;
};

// What a watchdog does when it fires.
struct WatchdogResponse {
    enum class Kind { sendText, runCommand, notify, autoAccept };
    Kind kind = Kind::notify;
    QString text;  // the text for sendText, the command line for runCommand

    bool operator==(const WatchdogResponse&) const = default;
};

// Which file a watchdog came from and is saved to.
enum class WatchdogScope { global, project };

struct Watchdog {
    QUuid id;
    QString name;
    bool isEnabled = true;
    std::optional<QUuid> sessionID;  // only that session; never set for watchdogs from files
    WatchdogTrigger trigger;
    WatchdogResponse response;
    WatchdogScope scope = WatchdogScope::global;

    bool operator==(const Watchdog&) const = default;
};

// "periodic", "needsAttention", "idleAfterWork"; "sendText", "runCommand", "notify", "autoAccept".
QString watchdogTriggerText(WatchdogTrigger::Kind kind);
QString watchdogResponseText(WatchdogResponse::Kind kind);
// A short human description for menus: "when a session finishes a turn: notify".
QString watchdogSummary(const Watchdog& watchdog);
