/*
 * Returns the build-time version, build and identifier macros as text, with a placeholder when the
 * short version or build macro expands to an empty string.
 */
#include "core/AppBundle.h"

namespace AppBundle {

QString shortVersion() {
    const QString v = QStringLiteral(VARNIX_VERSION);
    return v.isEmpty() ? QStringLiteral("0.0.0") : v;
}

QString rawBuildVersion() { return QStringLiteral(VARNIX_BUILD); }

QString buildVersion() {
    const QString b = rawBuildVersion();
    return b.isEmpty() ? QStringLiteral("?") : b;
}

QString identifier() { return QStringLiteral(VARNIX_BUNDLE_ID); }

}  // namespace AppBundle
