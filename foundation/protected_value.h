// foundation/protected_value.h - secrets at rest. A stored text that starts
// with "enc:" is the protected form of a value: "enc:" followed by what the
// protect hook returned (Base64 of a per-user encrypted blob). A stored text
// without the prefix is plain.
//
// The hooks are set once at start-up, before the database opens (the
// controller installs DpapiProtect / DpapiUnprotect; tests install their own).
// Without hooks values are stored and read in plain text.
//
// Thread-safe: the decrypted-value cache has its own leaf mutex and the hooks
// are called outside it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qv {

using ValueTransform = std::function<std::string(const std::string&)>;

// Empty at start. A hook returns "" when it fails.
extern ValueTransform ProtectHook;
extern ValueTransform UnprotectHook;

// "enc:" + the protect hook's result. Without a hook, or for an empty text,
// the text itself. With a hook that fails, throws DbError: a secret is never
// stored in plain text while protection is on.
std::string ProtectStoredValue(const std::string& plain);

// The plain text of a stored text: a text without the prefix as it is; a
// protected one through the cache or the unprotect hook. nullopt when it
// cannot be unprotected (no hook, or the hook failed); a failure is not
// cached, so a later attempt asks the hook again.
std::optional<std::string> TryUnprotectStoredValue(const std::string& stored);

// TryUnprotectStoredValue with "" for a value that cannot be unprotected.
// Callers that write the value back must use the Try form instead, so that a
// failed decryption never replaces a real secret with an empty one.
std::string UnprotectStoredValue(const std::string& stored);

bool IsProtectedValue(const std::string& text);  // starts with "enc:" (case-sensitive)

// "googleClientId", "googleClientSecret", "microsoftClientId", "microsoftTenant".
bool IsProtectedSettingKey(const std::string& key);

// Empties the decrypted-value cache (after a restore replaced the stored texts).
void ClearDecryptedValueCache();

}  // namespace qv
