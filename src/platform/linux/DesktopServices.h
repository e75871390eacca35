#pragma once

#include <QString>

// Opening things with the desktop's own programs.
namespace DesktopServices {

// Shows the file selected in the desktop's file manager (org.freedesktop.FileManager1); where no
// file manager offers that, opens the folder that holds it. False when neither worked.
bool reveal(const QString& path);

}  // namespace DesktopServices
