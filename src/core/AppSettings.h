#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Typed access to the settings several parts share. Stateless: every read goes to the
// preference store at the time of the call, every write goes there at once.
namespace AppSettings {

bool inboxEnabled();
// Stores the value and posts VRNXInboxEnabledDidChange, also when nothing changed.
void setInboxEnabled(bool enabled);

QStringList prioritySessionNames();
QStringList defaultSessionNames();

// A text is stored as it is (also an empty one); nothing removes the key.
void setTerminalThemeName(const std::optional<QString>& name);
// A non-empty text is stored; nothing or an empty text removes the key.
void setTerminalFontName(const std::optional<QString>& name);

// The one font-size rule: a stored size not greater than 0 means 13; plus the zoom delta;
// clamped to 8...40 (a non-finite delta counts as 0).
inline constexpr double kMinFontSize = 8;
inline constexpr double kMaxFontSize = 40;
double fontSize(double stored, double delta);
// The zoom delta kept for a wanted one: what is left of it once the size is clamped.
double fontDelta(double stored, double wantedDelta);

// VRNXTerminalFontSize by that rule, with a window's zoom delta.
double terminalFontSize(double delta = 0);
// A window's terminal zoom delta for a wanted one, against VRNXTerminalFontSize.
double terminalFontDelta(double wantedDelta);

// "varnix.orch.autoNotify": absent or not a boolean means on.
bool orchestratorAutoNotify();

}  // namespace AppSettings
