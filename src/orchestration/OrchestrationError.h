#pragma once

#include <QString>

// A failed orchestration tool call; its description is the text the agent reads.
class OrchestrationError {
public:
    enum class Kind { sessionNotFound, badArgs, worktreeFailed, noWindow };

    static OrchestrationError sessionNotFound(QString id) { return {Kind::sessionNotFound, std::move(id)}; }
    static OrchestrationError badArgs(QString message) { return {Kind::badArgs, std::move(message)}; }
    static OrchestrationError worktreeFailed(QString message) { return {Kind::worktreeFailed, std::move(message)}; }
    static OrchestrationError noWindow() { return {Kind::noWindow, QString()}; }

    Kind kind() const { return kind_; }
    const QString& detail() const { return detail_; }
    // "No session found with id <id>.", "Bad arguments: <message>",
    // "Could not create worktree: <message>", "No Varnix project window is available."
    QString description() const;

    bool operator==(const OrchestrationError&) const = default;

private:
    OrchestrationError(Kind kind, QString detail) : kind_(kind), detail_(std::move(detail)) {}
    Kind kind_;
    QString detail_;
};
