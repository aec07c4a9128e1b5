// platform/data_protection.h - per-user protection of secrets.
// AES-256-GCM under a 32-byte key kept in $XDG_CONFIG_HOME/Quorvanta/secret.key
// (folder 0700, file 0600, created exclusively on first use; refused when it is
// not a regular file of this user or others can read it), with "Quorvanta" as
// associated data. The result travels as Base64. No key is compiled in.
#pragma once

#include <string>

namespace qv {

std::string DpapiProtect(const std::string& plain);      // "" for "" and on any failure
std::string DpapiUnprotect(const std::string& protectedText);  // "" for "" and on any failure

namespace testing {
// Points the key folder elsewhere (tests); "" restores the default.
void SetProtectionKeyDir(const std::string& dir);
}  // namespace testing

}  // namespace qv
