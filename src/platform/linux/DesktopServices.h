#pragma once

#include <QString>

// Opening things with the desktop's own programs.
namespace DesktopServices {

// Shows the file selected in the desktop's file manager (org.freedesktop.FileManager1); where no
// file manager offers that, opens the folder that holds it. False when neither worked.
bool reveal(const QString& path);
// Opens the file with the desktop's default application for its type. False when nothing could
// be started for it.
bool openFile(const QString& path);

}  // namespace DesktopServices
