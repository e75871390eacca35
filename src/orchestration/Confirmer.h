#pragma once

#include <QString>
#include <functional>

class SessionManager;

// Asks the user to allow something an orchestrator wants to do. Called on the main thread; the
// answer runs once, on the main thread, possibly before confirm returns.
class Confirmer {
public:
    struct Request {
        QString title;
        QString message;
        QString confirmTitle;  // the first button; the second is "Cancel"
    };

    virtual ~Confirmer() = default;
    // `window` names the project window by its session manager: a sheet on it while it is shown,
    // otherwise an application-modal alert. Yes only when the first button was chosen.
    virtual void confirm(SessionManager* window, const Request& request, std::function<void(bool)> answer) = 0;
};
