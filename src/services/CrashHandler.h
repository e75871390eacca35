#pragma once

#include <QString>

// Our own crash reports. On SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT or SIGTRAP the handler runs
// on an alternate stack, writes "Varnix-YYYY-MM-DD-HHMMSS.ips" (UTC) into the reports folder
// with only async-signal-safe calls, then lets the signal take its default action (the process
// ends as it would have, core dump included).
//
// A report holds: process id, identifier, version and build, the time, the crashing thread's
// id and name, the signal with its code and fault address (or the sending process), the
// backtrace (module, offset and exported symbol per frame) and the first lines of the memory
// map. Never the environment, the command line or any file content.
namespace CrashHandler {

// Prepares everything the handler needs (the folder, its descriptor, the texts, the stack) and
// installs it; later calls only retarget the folder. False when the folder cannot be opened.
bool install(const QString& reportsDirectory);
bool isInstalled();

}  // namespace CrashHandler
