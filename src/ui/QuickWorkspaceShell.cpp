/*
 * Wraps one terminal host and the view that draws its surface into a single object that the quick
 * workspace panel holds. The constructor styles the view and then starts the child; a start
 * failure is logged and also written into the surface. The destructor removes the host's
 * connections to this object, ends the child and deletes the view while the host, a child QObject,
 * still exists. The output and termination hooks are one connection each: setting a hook drops the
 * previous one, and a null function leaves none.
 */
#include "ui/QuickWorkspaceShell.h"

#include "core/Log.h"
#include "sessions/terminal/TerminalHost.h"
#include "sessions/terminal/TerminalSurface.h"
#include "ui/terminal/AgentTerminalView.h"
#include "ui/ShellTabLaunch.h"
#include "ui/TerminalAppearance.h"
#include "ui/TerminalThemes.h"
#include "ui/Theme.h"

QuickWorkspaceShell::QuickWorkspaceShell(const ShellTabLaunch& launch, double fontSize, QObject* parent)
    : QObject(parent), host_(new TerminalHost(80, 24, this)), view_(new AgentTerminalView(host_->surface())) {
    view_->setObjectName(QStringLiteral("quickWorkspaceTerminal"));
    view_->inputTraceLabel = QStringLiteral("quick workspace");
    applyAppearance(fontSize);
    // When start fails the shell is still fully built; isRunning() then reports the host's own
    // state.
    if (!host_->start(launch.executable, launch.arguments, launch.environment)) {
        const QString error = host_->errorString();
        SystemLog::write(u"QuickWorkspace", QStringLiteral("could not start %1: %2").arg(launch.executable, error));
        // Said where the user looks, rather than an empty tab.
        host_->surface()->feed(QStringLiteral("Could not start %1: %2\r\n").arg(launch.executable, error).toUtf8());
    }
}

QuickWorkspaceShell::~QuickWorkspaceShell() {
    // This removes every host-to-this connection, output_ and terminated_ included, so ending the
    // child next cannot run a handler on a shell that is being destroyed.
    host_->disconnect(this);
    host_->terminate(-1);
    // The view goes first, while the surface it draws is still there.
    delete view_.data();
}

QWidget* QuickWorkspaceShell::view() const { return view_.data(); }

bool QuickWorkspaceShell::isRunning() const { return host_->isRunning(); }

void QuickWorkspaceShell::setOutputHandler(std::function<void(QByteArrayView)> handler) {
    // Disconnecting a default, never-made connection does nothing, so the first call needs no
    // check; `this` as the context ties the hook's life to this object.
    disconnect(output_);
    if (handler) output_ = connect(host_, &TerminalHost::received, this, std::move(handler));
}

void QuickWorkspaceShell::setTerminatedHandler(std::function<void()> handler) {
    disconnect(terminated_);
    // The wrapping lambda takes no arguments, so whatever processEnded carries is dropped before
    // the handler runs.
    if (handler) terminated_ = connect(host_, &TerminalHost::processEnded, this, [handler = std::move(handler)] { handler(); });
}

void QuickWorkspaceShell::sendText(const QString& text) {
    host_->sendText(text);
}

void QuickWorkspaceShell::terminate() {
    host_->terminate(-1);
}

void QuickWorkspaceShell::setFontSize(double size) {
    if (view_) view_->setTerminalFont(Theme::terminalFont(size));
}

void QuickWorkspaceShell::applyAppearance(double fontSize) {
    if (view_) TerminalAppearance::apply(view_.data(), TerminalThemes::current(), Theme::terminalFont(fontSize));
}

QString QuickWorkspaceShell::screenText() const { return host_->surface()->screenText(); }
