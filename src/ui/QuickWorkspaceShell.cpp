#include "ui/QuickWorkspaceShell.h"

#include "core/Log.h"
#include "sessions/terminal/AgentTerminalView.h"
#include "ui/ShellTabLaunch.h"
#include "ui/TerminalAppearance.h"
#include "ui/TerminalThemes.h"
#include "ui/Theme.h"

QuickWorkspaceShell::QuickWorkspaceShell(const ShellTabLaunch& launch, double fontSize, QObject* parent)
    : QObject(parent), view_(new AgentTerminalView) {
    view_->setObjectName(QStringLiteral("quickWorkspaceTerminal"));
    view_->inputTraceLabel = QStringLiteral("quick workspace");
    applyAppearance(fontSize);
    if (!view_->startProcess(launch.executable, launch.arguments, launch.environment)) {
        const QString error = view_->surface()->errorString();
        SystemLog::write(u"QuickWorkspace", QStringLiteral("could not start %1: %2").arg(launch.executable, error));
        // Said where the user looks, rather than an empty tab.
        view_->surface()->feed(QStringLiteral("Could not start %1: %2\r\n").arg(launch.executable, error).toUtf8());
    }
}

QuickWorkspaceShell::~QuickWorkspaceShell() {
    if (view_) {
        view_->onProcessTerminated = nullptr;
        view_->onPtyData = nullptr;
        view_->terminate();
        delete view_.data();
    }
}

QWidget* QuickWorkspaceShell::view() const { return view_.data(); }

bool QuickWorkspaceShell::isRunning() const { return view_ && view_->isRunning(); }

void QuickWorkspaceShell::setOutputHandler(std::function<void(QByteArrayView)> handler) {
    if (view_) view_->onPtyData = std::move(handler);
}

void QuickWorkspaceShell::setTerminatedHandler(std::function<void()> handler) {
    if (!view_) return;
    if (!handler) {
        view_->onProcessTerminated = nullptr;
        return;
    }
    view_->onProcessTerminated = [handler = std::move(handler)](std::optional<int>) { handler(); };
}

void QuickWorkspaceShell::sendText(const QString& text) {
    if (view_) view_->sendText(text);
}

void QuickWorkspaceShell::terminate() {
    if (view_) view_->terminate();
}

void QuickWorkspaceShell::setFontSize(double size) {
    if (view_) view_->setTerminalFont(Theme::terminalFont(size));
}

void QuickWorkspaceShell::applyAppearance(double fontSize) {
    if (view_) TerminalAppearance::apply(view_.data(), TerminalThemes::current(), Theme::terminalFont(fontSize));
}

QString QuickWorkspaceShell::screenText() const { return view_ ? view_->currentScreenText() : QString(); }
