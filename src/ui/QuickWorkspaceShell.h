#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <functional>

class AgentTerminalView;
class QWidget;
class TerminalHost;
struct ShellTabLaunch;

// One shell of the quick workspace: its terminal (the child and its screen) and the view that
// draws it. The only place the panel touches the terminal classes, so that a change in how
// terminals are hosted lands here alone.
class QuickWorkspaceShell : public QObject {
    Q_OBJECT
public:
    // Creates the view with the current theme and the font at `fontSize`, and starts the child.
    // The shell exists also when the child could not start (its view then says why).
    QuickWorkspaceShell(const ShellTabLaunch& launch, double fontSize, QObject* parent = nullptr);
    ~QuickWorkspaceShell() override;

    // The terminal view; the panel parents and places it.
    QWidget* view() const;
    bool isRunning() const;

    // Every chunk the child writes, on the main thread; null removes the hook.
    void setOutputHandler(std::function<void(QByteArrayView)> handler);
    // The child ended; null removes the hook.
    void setTerminatedHandler(std::function<void()> handler);
    // Types text into the shell.
    void sendText(const QString& text);
    // Hangs up the child. The terminated handler still runs unless it was removed first.
    void terminate();

    void setFontSize(double size);
    // The current terminal theme and the font at `fontSize`.
    void applyAppearance(double fontSize);

    // The visible screen, one line per row (tests and the installer's diagnostics read it).
    QString screenText() const;

private:
    TerminalHost* host_;
    QPointer<AgentTerminalView> view_;
    QMetaObject::Connection output_;
    QMetaObject::Connection terminated_;
};
