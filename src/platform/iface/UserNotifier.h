#pragma once

#include <QObject>
#include <QString>

// The desktop's notification service. A notification posted under an identifier that is still
// shown replaces it; a click on one comes back as `activated` with its identifier.
class UserNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~UserNotifier() override = default;

    // Whether a notification service can show anything at all.
    virtual bool isAvailable() const = 0;
    // Title and body are plain text; delivery is asynchronous.
    virtual void deliver(const QString& title, const QString& body, const QString& identifier) = 0;

Q_SIGNALS:
    // The user clicked the notification posted under `identifier`.
    void activated(const QString& identifier);
    // The service refused a notification; `description` says why.
    void deliveryFailed(const QString& description);
};
