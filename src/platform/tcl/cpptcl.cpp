/*
 * Runs C++ handlers as Tcl commands and converts values between std::string and Tcl objects
 * without changing their bytes. interpreter::def creates each command under callback_handler and
 * records its handler and policy in tables keyed by interpreter and name. A call looks both up,
 * lets the handler convert its words and set the result, and turns exceptions into Tcl errors. The
 * tables are process-wide and locked, while the current interpreter is kept per thread and set
 * before the words are converted, so that list and number calls have somewhere to report errors.
 */
#include "tcl/cpptcl.h"

#include "zel/text.h"
#include "zel/thread.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <pthread.h>

namespace {

// Process-wide tables, shared by every interpreter that loaded the library.
// Loads in two threads may write them at once, so every access is locked.
std::mutex gTablesMutex;
// The outer key is the interpreter, so the same command name can have a different handler in each
// one.
std::map<Tcl_Interp*, std::map<std::string, Tcl::callback_ptr>> gCallbackTable;
// Filled together with gCallbackTable under one lock; callback_handler refuses a command that has
// no entry here, even a default one.
std::map<Tcl_Interp*, std::map<std::string, Tcl::policies>> gPolicyTable;
// Optional: without an entry a syntax error shows only "wrong # args".
std::map<Tcl_Interp*, std::map<std::string, std::string>> gUsageTable;

// The current interpreter of each thread.
struct ThreadData {
    // Null until SetCurrentInterp runs on this thread.
    Tcl_Interp* interp = nullptr;
    static ThreadData* get();
};

// Valid only once CreateThreadDataKey has run, which pthread_once in ThreadData::get ensures.
pthread_key_t gThreadKey;
pthread_once_t gThreadKeyOnce = PTHREAD_ONCE_INIT;

// The key's destructor: pthreads calls it when a thread that stored a record exits.
extern "C" void FreeThreadData(void* value)
{
    delete static_cast<ThreadData*>(value);
    pthread_setspecific(gThreadKey, nullptr);
}

extern "C" void CreateThreadDataKey() { pthread_key_create(&gThreadKey, FreeThreadData); }

ThreadData* ThreadData::get()
{
    if (Thread::ThreadsSupported()) {
        pthread_once(&gThreadKeyOnce, CreateThreadDataKey);
        auto* td = static_cast<ThreadData*>(pthread_getspecific(gThreadKey));
        if (!td) {
            td = new ThreadData;
            pthread_setspecific(gThreadKey, td);
        }
        return td;
    }
    // Without thread support one record serves the whole process and lives until exit.
    static ThreadData* single = new ThreadData;
    return single;
}

// Tcl's own UTF-8 converter: it knows how Tcl keeps NUL (C0 80) and
// characters beyond U+FFFF inside its strings.
Tcl_Encoding utf8Encoding()
{
    // Looked up once and kept; a failed lookup is kept too, so each later call throws again.
    static Tcl_Encoding enc = Tcl_GetEncoding(nullptr, "utf-8");
    if (!enc)
        throw Tcl::tcl_error("Tcl has no utf-8 encoding");
    return enc;
}

// Tcl takes lengths as int. With a 32-bit int, a size of 3000000000 would be cast to -1294967296,
// so anything above INT_MAX is refused first.
int tclLength(size_t n)
{
    if (n > static_cast<size_t>(INT_MAX))
        throw Tcl::tcl_error("value too large for Tcl");
    return static_cast<int>(n);
}

// A byte array never used as a string: its bytes are all it holds.
bool isPureByteArray(Tcl_Obj* o)
{
    static const Tcl_ObjType* byteArrayType = Tcl_GetObjType("bytearray");
    return o->bytes == nullptr && byteArrayType && o->typePtr == byteArrayType;
}

std::string byteArrayBytes(Tcl_Obj* o)
{
    int n = 0;
    unsigned char* b = Tcl_GetByteArrayFromObj(o, &n);
    return std::string(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
}

Tcl_Obj* newByteObj(const std::string& bytes)
{
    return Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>(bytes.data()), tclLength(bytes.size()));
}

// Text that is not valid UTF-8 is kept as a byte array before any conversion is tried, so the
// converter below sees only valid text.
Tcl_Obj* newTextObj(const std::string& text)
{
    int n = tclLength(text.size());
    if (!isValidUTF8(text))
        return newByteObj(text);
    // Only NUL and four-byte sequences, whose lead byte is F0 or higher, look different inside
    // Tcl; other valid text is copied directly. For example, 61 00 62 must become 61 C0 80 62.
    bool asIs = std::none_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u == 0 || u >= 0xF0;
    });
    if (asIs)
        return Tcl_NewStringObj(text.data(), n);
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(utf8Encoding(), text.data(), n, &ds);
    Tcl_Obj* o = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return o;
}

// An error message: UTF-8 text in which a quoted word's NUL stands as
// C0 80, since messages travel as C text. Tcl reads that form as a NUL, and
// its utf-8 reader turns characters beyond U+FFFF into its own form too.
Tcl_Obj* newMessageObj(const char* message)
{
    const std::string text = message ? message : "";
    // Unlike in newTextObj, NUL needs no test, because a C string ends at its first one.
    const bool asIs = std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
    if (asIs)
        return Tcl_NewStringObj(text.data(), tclLength(text.size()));
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(utf8Encoding(), text.data(), tclLength(text.size()), &ds);
    Tcl_Obj* o = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return o;
}

} // namespace

void SetCurrentInterp(Tcl_Interp* interp) { ThreadData::get()->interp = interp; }
Tcl_Interp* GetCurrentInterp() { return ThreadData::get()->interp; }

namespace Tcl {

// The result text is copied here, so a later Tcl call that resets the interpreter's result does
// not change the message.
tcl_error::tcl_error(Tcl_Interp* interp)
    : std::runtime_error(interp ? Tcl_GetStringResult(interp) : "Tcl error")
{
}

policies variadic() { return policies().variadic(); }

// ---- object ----

object::object() : obj_(Tcl_NewObj()) { Tcl_IncrRefCount(obj_); }

// Takes one reference on the object. A fresh Tcl_Obj starts at count zero, so this handle becomes
// its owner and the destructor frees it; null becomes an empty object.
object::object(Tcl_Obj* o, bool shared) : obj_(o)
{
    if (!obj_)
        obj_ = Tcl_NewObj();
    Tcl_IncrRefCount(obj_);
    // A word Tcl already holds once now has a count of two, so asking for shared gives this handle
    // a duplicate and leaves Tcl's own object untouched.
    if (shared)
        makeUnshared();
}

object::object(const std::string& s) : obj_(newTextObj(s)) { Tcl_IncrRefCount(obj_); }

object::object(const char* s) : object(std::string(s ? s : "")) {}
object::object(int i) : obj_(Tcl_NewIntObj(i)) { Tcl_IncrRefCount(obj_); }
object::object(bool b) : obj_(Tcl_NewIntObj(b ? 1 : 0)) { Tcl_IncrRefCount(obj_); }
object::object(long long v) : obj_(Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(v))) { Tcl_IncrRefCount(obj_); }

// Copies share one Tcl_Obj, each handle holding a reference; append separates them before it
// writes.
object::object(const object& other) : obj_(other.obj_), interp_(other.interp_) { Tcl_IncrRefCount(obj_); }

object& object::operator=(const object& other)
{
    if (this != &other) {
        Tcl_IncrRefCount(other.obj_);
        Tcl_DecrRefCount(obj_);
        obj_ = other.obj_;
        interp_ = other.interp_;
    }
    return *this;
}

object::~object() { Tcl_DecrRefCount(obj_); }

void object::makeUnshared()
{
    if (Tcl_IsShared(obj_)) {
        Tcl_Obj* dup = Tcl_DuplicateObj(obj_);
        Tcl_IncrRefCount(dup);
        Tcl_DecrRefCount(obj_);
        obj_ = dup;
    }
}

Tcl_Interp* object::get_interp() const { return interp_ ? interp_ : GetCurrentInterp(); }

// Tcl keeps NUL and characters beyond U+FFFF in a form of its own, and a
// word made from bytes that are not UTF-8 is a byte array: both give back
// what they were made from.
std::string object::get() const { return word_text(*this); }

const char* object::get_bytes(size_t& len) const
{
    int n = 0;
    // This test must come first: reading a byte array through Tcl_GetStringFromObj would give it a
    // string form, and isPureByteArray would then no longer recognise it.
    if (isPureByteArray(obj_)) {
        const unsigned char* b = Tcl_GetByteArrayFromObj(obj_, &n);
        len = static_cast<size_t>(n);
        return reinterpret_cast<const char*>(b);
    }
    const char* s = Tcl_GetStringFromObj(obj_, &n);
    len = static_cast<size_t>(n);
    return s;
}

// Tcl's form differs from UTF-8 only where it is not valid UTF-8 (a NUL as
// C0 80, a character beyond U+FFFF as two surrogates); a byte array that
// was never used as a string came as bytes and gives them as they are.
void object::with_text(const std::function<void(const char*, size_t)>& use) const
{
    size_t len = 0;
    const char* bytes = get_bytes(len);
    // The text "a", NUL, "b" is held as 61 C0 80 62, fails this test and is converted to 61 00 62
    // below; ordinary text goes to the callback without a copy.
    if (isPureByteArray(obj_) || isValidUTF8(bytes, len)) {
        use(bytes, len);
        return;
    }
    Tcl_DString ds;
    Tcl_UtfToExternalDString(utf8Encoding(), bytes, tclLength(len), &ds);
    char* text = Tcl_DStringValue(&ds);
    size_t n = static_cast<size_t>(Tcl_DStringLength(&ds));
    try {
        use(text, n);
    } catch (...) {
        // The converted copy may be a password, so it is overwritten before release here as well
        // as on the normal path.
        std::fill(text, text + n, '\0');
        Tcl_DStringFree(&ds);
        throw;
    }
    std::fill(text, text + n, '\0');
    Tcl_DStringFree(&ds);
}

// On failure Tcl leaves its explanation in the interpreter's result, where tcl_error picks it up;
// with neither a bound nor a current interpreter the message is just "Tcl error".
int object::get_int() const
{
    Tcl_Interp* interp = get_interp();
    int v = 0;
    if (Tcl_GetIntFromObj(interp, obj_, &v) != TCL_OK)
        throw tcl_error(interp);
    return v;
}

long long object::get_wide() const
{
    Tcl_Interp* interp = get_interp();
    Tcl_WideInt v = 0;
    if (Tcl_GetWideIntFromObj(interp, obj_, &v) != TCL_OK)
        throw tcl_error(interp);
    return static_cast<long long>(v);
}

// Counts list elements, not characters: "a b c" gives 3. A word that is not a well-formed list
// throws.
size_t object::length() const
{
    Tcl_Interp* interp = get_interp();
    int n = 0;
    if (Tcl_ListObjLength(interp, obj_, &n) != TCL_OK)
        throw tcl_error(interp);
    return static_cast<size_t>(n);
}

object object::at(size_t index) const
{
    Tcl_Interp* interp = get_interp();
    Tcl_Obj* elem = nullptr;
    if (Tcl_ListObjIndex(interp, obj_, static_cast<int>(index), &elem) != TCL_OK)
        throw tcl_error(interp);
    // Tcl reports an index beyond the end as success with a null element, so the return code alone
    // does not catch it.
    if (!elem)
        throw tcl_error("list index out of range");
    object r(elem);
    // Passes on the binding itself, not get_interp(), so an element of an unbound list also
    // follows the thread's current interpreter.
    r.set_interp(interp_);
    return r;
}

object& object::append(const object& o)
{
    // Tcl panics when asked to append to a shared list, and other handles on the same object must
    // not see the new element.
    makeUnshared();
    Tcl_Interp* interp = get_interp();
    if (Tcl_ListObjAppendElement(interp, obj_, o.get_object()) != TCL_OK)
        throw tcl_error(interp);
    return *this;
}

// ---- values ----

object byte_object(const std::string& bytes) { return object(newByteObj(bytes)); }

object text_object(const std::string& text) { return object(newTextObj(text)); }

std::string word_bytes(const object& word, const std::string& what)
{
    Tcl_Obj* o = word.get_object();
    if (isPureByteArray(o))
        return byteArrayBytes(o);
    int n = 0;
    const char* s = Tcl_GetStringFromObj(o, &n);
    const char* end = s + n;
    std::string out;
    out.reserve(static_cast<size_t>(n));
    // Walks characters, not bytes, so index in the error message is a character position. C3 A9 is
    // the one character U+00E9 and gives the byte E9, C0 80 gives a zero byte, and U+20AC is
    // refused.
    for (size_t index = 0; s < end; ++index) {
        if (static_cast<unsigned char>(*s) < 0x80) {
            out += *s++;
            continue;
        }
        Tcl_UniChar ch = 0;
        s += Tcl_UtfToUniChar(s, &ch);
        if (ch > 0xFF) {
            char msg[64];
            snprintf(msg, sizeof msg, ": character U+%04X at index %zu is not a byte", unsigned(ch), index);
            throw tcl_error("Value of " + what + msg);
        }
        out += static_cast<char>(ch);
    }
    return out;
}

std::string word_text(const object& word)
{
    std::string out;
    word.with_text([&out](const char* bytes, size_t len) { out.assign(bytes, len); });
    return out;
}

// ---- dispatch helpers ----

namespace details {

// Both counts include the command word itself, and required is only a minimum.
void check_params_no(int objc, int required)
{
    if (objc < required)
        throw tcl_syntax_error();
}

// The argument from is the position in objv of the final object parameter. For a handler taking a
// string and an object it is 2: "cmd a b c" gives the list "b c" when variadic and the single word
// "b" otherwise. With "cmd a" the variadic form gives an empty list, while the other throws.
object get_var_params(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], int from, const policies& pol)
{
    if (pol.is_variadic()) {
        check_params_no(objc, from);
        object o(Tcl_NewListObj(objc - from, objv + from));
        o.set_interp(interp);
        return o;
    }
    check_params_no(objc, from + 1);
    object o(objv[from]);
    o.set_interp(interp);
    return o;
}

void set_current(Tcl_Interp* interp) { SetCurrentInterp(interp); }

} // namespace details

// ---- interpreter ----

interpreter::~interpreter()
{
    if (owner_ && interp_)
        Tcl_DeleteInterp(interp_);
}

void interpreter::def(const std::string& name, const handler& h, const policies& pol)
{
    // Made before Tcl is touched, so if this throws, the interpreter and the tables stay as they
    // were.
    callback_ptr cb = h.make();
    // No client data is attached; callback_handler finds the handler again by interpreter and
    // command word.
    Tcl_CreateObjCommand(interp_, name.c_str(), callback_handler, nullptr, nullptr);
    std::lock_guard<std::mutex> l(gTablesMutex);
    gCallbackTable[interp_][name] = cb;
    gPolicyTable[interp_][name] = pol;
}

void interpreter::set_syntax(const std::string& name, const std::string& usage)
{
    std::lock_guard<std::mutex> l(gTablesMutex);
    gUsageTable[interp_][name] = usage;
}

void interpreter::SetCurrentInterp(Tcl_Interp* interp) { ::SetCurrentInterp(interp); }
Tcl_Interp* interpreter::GetCurrentInterp() { return ::GetCurrentInterp(); }

} // namespace Tcl

extern "C" int callback_handler(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    Tcl::callback_ptr cb;
    Tcl::policies pol;
    std::string word = Tcl_GetString(objv[0]);
    {
        // The lock covers only the lookup. The handler runs without it, since it may itself run or
        // define commands and the mutex is not recursive.
        std::lock_guard<std::mutex> l(gTablesMutex);
        auto it = gCallbackTable.find(interp);
        if (it == gCallbackTable.end()) {
            Tcl_SetResult(interp, const_cast<char*>("Trying to invoke non-existent callback (wrong interpreter?)"),
                          TCL_STATIC);
            return TCL_ERROR;
        }
        auto cit = it->second.find(word);
        if (cit == it->second.end()) {
            Tcl_SetResult(interp, const_cast<char*>("Trying to invoke non-existent callback (wrong cmd name?)"),
                          TCL_STATIC);
            return TCL_ERROR;
        }
        auto pit = gPolicyTable.find(interp);
        if (pit == gPolicyTable.end() || pit->second.find(word) == pit->second.end()) {
            Tcl_SetResult(interp, const_cast<char*>("Trying to invoke callback with no known policies"), TCL_STATIC);
            return TCL_ERROR;
        }
        // Copying the shared pointer keeps the handler alive during the call even if its table
        // entry is replaced meanwhile.
        cb = cit->second;
        pol = pit->second.find(word)->second;
    }

    // Tcl calls this function from C, so every exception must end here as TCL_ERROR.
    try {
        cb->invoke(interp, objc, objv, pol);
        return TCL_OK;
    } catch (const Tcl::tcl_syntax_error& e) {
        // tcl_syntax_error is also a std::exception, so its clause must stay first or the usage
        // text would be lost.
        std::string text = e.what();
        // An empty message means a wrong word count: with the usage "name ?type?" the result reads
        // "wrong # args: should be name ?type?". A message given by the handler is shown
        // unchanged.
        if (text.empty()) {
            text = "wrong # args";
            std::lock_guard<std::mutex> l(gTablesMutex);
            auto it = gUsageTable.find(interp);
            if (it != gUsageTable.end()) {
                auto uit = it->second.find(word);
                if (uit != it->second.end())
                    text += ": should be " + uit->second;
            }
        }
        Tcl_SetObjResult(interp, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
    } catch (const std::exception& e) {
        Tcl_SetObjResult(interp, newMessageObj(e.what()));
    } catch (...) {
        Tcl_SetResult(interp, const_cast<char*>("Unknown error."), TCL_STATIC);
    }
    return TCL_ERROR;
}
