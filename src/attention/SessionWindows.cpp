/*
 * Holds one process-wide SessionWindows pointer, which the caller installs without handing over
 * ownership. When none is installed, a static NoWindows stands in: its members return empty
 * results and do nothing.
 */
#include "attention/SessionWindows.h"

namespace {

class NoWindows final : public SessionWindows {
public:
    QList<SessionManager*> managers() const override { return {}; }
    SessionManager* focusedManager() const override { return nullptr; }
    QString windowTitle(SessionManager*) const override { return {}; }
    void showSession(SessionManager*, int) override {}
    void activateApplication() override {}
};

// A function-local static, so the pointer is initialised on first use.
SessionWindows*& installed() {
    static SessionWindows* windows = nullptr;
    return windows;
}

}  // namespace

SessionWindows& SessionWindows::shared() {
    static NoWindows none;
    SessionWindows* w = installed();
    return w ? *w : none;
}

SessionWindows* SessionWindows::setShared(SessionWindows* windows) {
    SessionWindows* previous = installed();
    installed() = windows;
    return previous;
}
