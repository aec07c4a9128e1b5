// sync/google_account.h - ConnectGoogleAccount: the sign-in that adds a
// Google account, or signs an existing one in again.
#pragma once

#include "foundation/records.h"
#include "sync/oauth.h"

namespace qv {

// Signs in (AuthorizeInteractive with the Google settings; its failures
// propagate and nothing is stored), reads the e-mail address from the
// userinfo endpoint, and stores the tokens (protected) on the Google account
// with that address in any letter case, the last one listed when several
// match, or on a new one. A failed userinfo request leaves the address empty
// and the name "Google"; such an account is never matched later. Returns
// the saved account; the caller emits the change events and asks for a sync.
Account ConnectGoogleAccount(const SignInOptions& options = {});

}  // namespace qv
