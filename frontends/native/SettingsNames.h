// Entry and value names as QSettings keys.
//
// QSettings takes "/" (and, in some formats, "\") in a key as a group
// separator and rewrites a key that does not suit it, so a name reaches it
// escaped: every byte outside printable ASCII, and "/", "\" and "%", becomes
// "%" and two upper-case hex digits. The escaped key is plain ASCII, so no
// byte of a name is lost on the way (not even one that is not UTF-8), and it
// never holds a "%" that does not start such an escape.
//
// Names are compared without regard to letter case, as the registry that
// this store stands in for compares them; QSettings itself does not.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

// The value every group of the store carries, so that an entry without
// values and a prefix without entries stay visible. Escaping never yields
// "%%", so no name of an entry or value can be this key.
inline constexpr char kSettingsGroupMarker[] = "%%group";

std::string EscapeSettingsName(std::string_view name);

// The name an escaped key stands for. A "%" not followed by two hex digits
// (a key edited by hand) stays as it is.
std::string UnescapeSettingsName(std::string_view key);

// Whether two names are the same name for the store: equal bytes, or equal
// without regard to case (Unicode case folding when both are UTF-8, ASCII
// letters only otherwise).
bool SameSettingsName(std::string_view a, std::string_view b);

// The name with its case folded as SameSettingsName folds it: listings are
// ordered by it, then by the name's bytes.
std::string SettingsNameFolded(std::string_view name);

}  // namespace kiv
