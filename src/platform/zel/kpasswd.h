// Setting a principal's password through the realm's password-change service.
#pragma once

#include "zel/kerb_wrap.h"

class Shredder;

// RFC 3244 set-password for principal, authenticated with the credentials in
// cache; the password server is located through ctx (forced KDCs included).
// Answers 0 or the Kerberos code of the exchange; resultCode receives the
// server's result code (0: changed) and the two holders its texts.
int setPasswordUsingCCache(krb5_context ctx, krb5_ccache cache, const Shredder& password, krb5_principal principal,
                           int& resultCode, KerberosData& resultCodeString, KerberosData& resultString);
