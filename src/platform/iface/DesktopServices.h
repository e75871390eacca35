#pragma once

#include <QUrl>

// Opening files and links with the desktop's default application (xdg-open and the like).
class DesktopServices {
public:
    virtual ~DesktopServices() = default;
    // False when nothing could be started for the URL.
    virtual bool openUrl(const QUrl& url) = 0;
};
