#pragma once

#include <QString>

// The application's version keys, fixed at build time. An empty key reads as absent.
namespace AppBundle {

// The short version string ("1.4.2"); "0.0.0" when absent.
QString shortVersion();
// The build ("57"); "?" when absent.
QString buildVersion();
// The raw build text; empty when absent.
QString rawBuildVersion();
// The application identifier ("com.varnix.Varnix"); empty when absent.
QString identifier();

}  // namespace AppBundle
