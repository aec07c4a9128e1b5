// sync/microsoft_account.h - ConnectMicrosoftAccount: the Microsoft sign-in
// and the account that receives its tokens.
#pragma once

#include "foundation/records.h"
#include "sync/oauth.h"

namespace qv {

// Runs the interactive sign-in (up to 300 s on the calling bridge worker),
// reads the user's address from Graph's /me, and saves the tokens in the
// Microsoft account of that address (any letter case; the last such account
// when several) or in a new one. The account is named after the address, or
// "Outlook" when /me gave none. Throws when the sign-in fails; nothing is
// stored then. The options reach the sign-in (tests show the address to a
// browser stand-in and wait less).
Account ConnectMicrosoftAccount(const SignInOptions& options = {});

}  // namespace qv
