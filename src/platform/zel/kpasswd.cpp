/*
 * Sends a set-password request with the tickets of the given cache and returns the library's code;
 * resultCode stays -1 when no result comes from the server.
 */
#include "zel/kpasswd.h"

#include "zel/shredder.h"

#include <krb5.h>

int setPasswordUsingCCache(krb5_context ctx, krb5_ccache cache, const Shredder& password, krb5_principal principal,
                           int& resultCode, KerberosData& resultCodeString, KerberosData& resultString)
{
    resultCode = -1;
    // The library does not write through the password pointer.
    char* pw = const_cast<char*>(password.c_str());
    return krb5_set_password_using_ccache(ctx, cache, pw, principal, &resultCode, &resultCodeString, &resultString);
}
