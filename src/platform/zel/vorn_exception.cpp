/*
 * Builds the library's exceptions and passes them on with new text. Constructing a
 * KerberosException also signals a clock error, and RethrowWithText goes through the virtual
 * throwWithText, so an exception of the family keeps its kind and code.
 */
#include "zel/vorn_exception.h"

#include <cstdarg>
#include <cstdio>

VORNException::VORNException(const char* /*file*/, int /*line*/, const char* msg, const char* className, int rc)
    : message_(msg ? msg : ""), className_(className ? className : ""), rc_(rc) {}

VORNException::~VORNException() = default;

namespace {
// Clock-related Kerberos errors: the next clock sync should happen at once.
bool isClockError(int rc)
{
    switch (rc) {
    case -1765328373: // KRB5KDC_ERR_NEVER_VALID
    case -1765328363: // KRB5KDC_ERR_CLIENT_NOTYET
    case -1765328351: // KRB5KRB_AP_ERR_TKT_NYV
    case -1765328347: // KRB5KRB_AP_ERR_SKEW
    case -1765328236: // KRB5_KDCREP_SKEW
        return true;
    default:
        return false;
    }
}
} // namespace

void kerberosClockErrorHook(); // defined with the time-sync scheduler

KerberosException::KerberosException(int rc, const char* msg, const char* file, int line, const char* className)
    : ZELException(file, line, msg, className, rc)
{
    // The hook runs on construction, before any throw; the copy throwCopy makes does not come
    // through here, so new text does not signal again.
    if (isClockError(rc))
        kerberosClockErrorHook();
}

namespace vorn {
void RethrowWithText(const std::exception& e, const std::string& text)
{
    // throwWithText never returns, so only exceptions from outside the family reach the next
    // throw, with code 0.
    if (auto* v = dynamic_cast<const VORNException*>(&e))
        v->throwWithText(text);
    throw BaseException(0, text.c_str(), __FILE__, __LINE__, "BaseException");
}

std::string formatMessage(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}
} // namespace vorn
