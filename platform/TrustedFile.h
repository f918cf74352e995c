// Opening a file that only root or the current user can have put in place.
//
// A class library is code that the process runs as soon as it is loaded, so
// the runtime loads one only when nobody else could have written it or
// replaced it: the file and every folder on its path are checked, and what
// was checked is what gets loaded (by its open descriptor), so the file
// cannot be swapped between the check and the load.
#pragma once

#include <string>

#include "kiv/automation.h"

namespace kiv {

// Opens an absolute path for reading when:
//  - every folder from / down is owned by root or the current user and is
//    writable by nobody else, or is sticky (like /tmp), where others cannot
//    replace an entry they do not own;
//  - a folder on the way may be a symbolic link owned by root or the user
//    (such as /lib on merged-/usr systems); the file itself may not be one;
//  - the file is a regular file owned by root or the current user and
//    writable by nobody else.
// S_OK with the descriptor in fd (the caller closes it); CO_E_DLLNOTFOUND
// when the file does not exist; E_ACCESSDENIED when a check fails;
// E_INVALIDARG for a relative path.
HRESULT OpenTrustedFile(const std::string& path, int& fd);

}  // namespace kiv
