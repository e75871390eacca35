// Arms the crash reporter the way the application does, then ends as asked:
//   segv   writes through a null pointer      abort  calls abort()
//   wait   prints "armed" and waits to be killed   clean  clears the marker and exits 0
#include "services/CrashReporter.h"

#include <QCoreApplication>
#include <QString>

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
// Read through volatile so the compiler cannot prove the store faults and replace it.
volatile std::uintptr_t g_nowhere = 0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // a test run leaves no core files behind
    VRNXCrashReporter::shared().armAtLaunch();
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "segv") == 0) {
        *reinterpret_cast<volatile int*>(g_nowhere) = 1;
    } else if (std::strcmp(mode, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(mode, "wait") == 0) {
        std::printf("armed\n");
        std::fflush(stdout);
        for (;;) pause();
    } else if (std::strcmp(mode, "clean") == 0) {
        VRNXCrashReporter::shared().sentinel().clear();
        return 0;
    }
    return 2;
}
