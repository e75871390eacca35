#pragma once

#include "platform/iface/DesktopServices.h"

// The desktop's default applications through QDesktopServices.
class QtDesktopServices final : public DesktopServices {
public:
    bool openUrl(const QUrl& url) override;
};
