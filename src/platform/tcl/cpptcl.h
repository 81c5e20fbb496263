// A small binding layer over the Tcl C API: plain C++ functions become Tcl
// commands, with their words converted to the parameter types and their return
// value to the command result. All Tcl calls go through the stubs table.
#pragma once

#include <tcl.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Tcl {

// A Tcl call failed; the message is what Tcl left as the interpreter's result.
class tcl_error : public std::runtime_error {
public:
    explicit tcl_error(const std::string& msg) : std::runtime_error(msg) {}
    explicit tcl_error(Tcl_Interp* interp);
};

// A wrongly shaped argument list. Without a message the dispatcher shows
// "wrong # args" and the command's usage; with one, the message alone.
class tcl_syntax_error : public std::runtime_error {
public:
    tcl_syntax_error() : std::runtime_error("") {}
    explicit tcl_syntax_error(const std::string& text) : std::runtime_error(text) {}
};

class policies {
public:
    policies() = default;
    policies& variadic()
    {
        variadic_ = true;
        return *this;
    }
    bool is_variadic() const { return variadic_; }

private:
    bool variadic_ = false;
};

// The list policy: a final Tcl::object parameter receives every remaining word.
policies variadic();

// A reference-counted handle on a Tcl_Obj. List operations use the bound
// interpreter, else the thread's current one.
class object {
public:
    object(); // a new empty object (the empty list)
    explicit object(Tcl_Obj* o, bool shared = false);
    // Text: a string object when it is valid UTF-8, else a byte array of
    // the same bytes (see text_object).
    object(const std::string& s);
    object(const char* s);
    object(int i);
    object(bool b);
    object(long long v);
    object(const object& other);
    object& operator=(const object& other);
    ~object();

    Tcl_Obj* get_object() const { return obj_; }
    Tcl_Interp* get_interp() const;
    void set_interp(Tcl_Interp* interp) { interp_ = interp; }

    std::string get() const; // as UTF-8 text; a pure byte array's own bytes
    // The string form in place, without a copy; valid while the object lives
    // unchanged. Tcl's inner form: for comparing words with ASCII text.
    const char* get_bytes(size_t& len) const;
    // For secrets, which go from the word straight into their holder: fills
    // buf (anything with assign(bytes, length), a Shredder) with the text
    // get() gives, through no copy that outlives the call unwiped.
    template <class Buffer> void get_into(Buffer& buf) const
    {
        with_text([&buf](const char* bytes, size_t len) { buf.assign(bytes, len); });
    }
    void with_text(const std::function<void(const char*, size_t)>& use) const;
    int get_int() const;
    long long get_wide() const;
    size_t length() const;
    object at(size_t index) const;
    object& append(const object& o);

private:
    void makeUnshared();
    Tcl_Obj* obj_;
    Tcl_Interp* interp_ = nullptr;
};

// How values cross between the directory and Tcl. A binary value is a byte
// array of exactly its bytes. Text is a string object when it is valid
// UTF-8; any other bytes become a byte array too, since Tcl would read them
// as characters and lose or merge some. Going back, a binary value is the
// word's bytes and text is the word's UTF-8 form, so that nothing changes
// on the way either.
object byte_object(const std::string& bytes);
object text_object(const std::string& text);
inline object value_object(const std::string& value, bool binary)
{
    return binary ? byte_object(value) : text_object(value);
}
// The word as bytes, as Tcl gives a string's characters as bytes; a
// character above U+00FF is no byte and is refused (tcl_error naming
// what), never cut to its low byte.
std::string word_bytes(const object& word, const std::string& what);
// The word as UTF-8 text. A byte array that was never used as a string
// gives its bytes as they are: it came as bytes (a text value that was not
// UTF-8, or bytes made with binary format or encoding convertto).
std::string word_text(const object& word);
inline std::string value_of(const object& word, bool binary, const std::string& what)
{
    return binary ? word_bytes(word, what) : word_text(word);
}

namespace details {

class callback_base {
public:
    virtual ~callback_base() = default;
    virtual void invoke(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], const policies& pol) = 0;
};

void check_params_no(int objc, int required);
object get_var_params(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], int from, const policies& pol);
void set_current(Tcl_Interp* interp);

template <class T> struct conv;
// A fixed parameter's word is read as every other word is (word_text), so
// that a NUL arrives as a NUL byte, not as Tcl's inner C0 80.
template <> struct conv<std::string> {
    static std::string get(Tcl_Interp*, Tcl_Obj* o) { return word_text(object(o)); }
};
// A secret's holder (a Shredder: it can be filled and wipes itself) takes
// its word by the same rule, straight from Tcl's bytes: no std::string copy
// of a password is ever made.
template <class T>
concept secret_holder = requires(T& t, const char* bytes, size_t len) {
    t.assign(bytes, len);
    t.shred();
};
template <secret_holder T> struct conv<T> {
    static T get(Tcl_Interp*, Tcl_Obj* o)
    {
        T held;
        object(o).get_into(held);
        return held;
    }
};
template <> struct conv<int> {
    static int get(Tcl_Interp* interp, Tcl_Obj* o)
    {
        int v = 0;
        if (Tcl_GetIntFromObj(interp, o, &v) != TCL_OK)
            throw tcl_error(interp);
        return v;
    }
};

inline void set_result(Tcl_Interp* interp, bool b) { Tcl_SetObjResult(interp, Tcl_NewIntObj(b ? 1 : 0)); }
inline void set_result(Tcl_Interp* interp, int i) { Tcl_SetObjResult(interp, Tcl_NewIntObj(i)); }
inline void set_result(Tcl_Interp* interp, const std::string& s)
{
    Tcl_SetObjResult(interp, text_object(s).get_object());
}
inline void set_result(Tcl_Interp* interp, const object& o) { Tcl_SetObjResult(interp, o.get_object()); }

template <class R, class Fn> void call_and_set(Tcl_Interp* interp, Fn&& fn)
{
    if constexpr (std::is_void_v<R>) {
        fn();
    } else {
        R r = fn();
        set_result(interp, r);
    }
}

template <class... A> struct last_of {
    using type = std::decay_t<std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>>;
};

// One handler object per handler signature: plain parameters (strings,
// integers) first, optionally a final Tcl::object.
template <class R, class... A> class callback : public callback_base {
public:
    using fn_t = R (*)(A...);
    explicit callback(fn_t f) : f_(f) {}

    void invoke(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], const policies& pol) override
    {
        constexpr int N = sizeof...(A);
        if constexpr (N == 0) {
            set_current(interp);
            call_and_set<R>(interp, [&] { return f_(); });
        } else if constexpr (std::is_same_v<typename last_of<A...>::type, object>) {
            object o = get_var_params(interp, objc, objv, N, pol);
            set_current(interp);
            callWithObject(interp, objv, o, std::make_index_sequence<N - 1>{});
        } else {
            check_params_no(objc, N + 1);
            set_current(interp);
            callPlain(interp, objv, std::make_index_sequence<N>{});
        }
    }

private:
    template <size_t... I> void callPlain(Tcl_Interp* interp, Tcl_Obj* const objv[], std::index_sequence<I...>)
    {
        // Braced initialisation converts the words left to right.
        std::tuple<std::decay_t<A>...> args{conv<std::decay_t<A>>::get(interp, objv[I + 1])...};
        call_and_set<R>(interp, [&] { return std::apply(f_, args); });
    }

    template <size_t... I>
    void callWithObject(Tcl_Interp* interp, Tcl_Obj* const objv[], const object& o, std::index_sequence<I...>)
    {
        using plain = std::tuple<std::decay_t<std::tuple_element_t<I, std::tuple<A...>>>...>;
        plain args{conv<std::tuple_element_t<I, plain>>::get(interp, objv[I + 1])...};
        call_and_set<R>(interp, [&] { return f_(std::get<I>(args)..., o); });
    }

    fn_t f_;
};

template <class R> using callback0 = callback<R>;
template <class R, class T1> using callback1 = callback<R, T1>;
template <class R, class T1, class T2> using callback2 = callback<R, T1, T2>;
template <class R, class T1, class T2, class T3> using callback3 = callback<R, T1, T2, T3>;

} // namespace details

using callback_ptr = std::shared_ptr<details::callback_base>;

// A handler as data: makes a fresh handler object for each registration.
struct handler {
    std::function<callback_ptr()> make;
};

template <class R, class... A> handler fn(R (*f)(A...))
{
    static_assert(sizeof...(A) <= 3, "handlers take at most three parameters");
    return handler{[f] { return std::make_shared<details::callback<R, A...>>(f); }};
}

// A non-owning (or owning) handle on an interpreter.
class interpreter {
public:
    explicit interpreter(Tcl_Interp* interp, bool owner = false) : interp_(interp), owner_(owner) {}
    ~interpreter();
    interpreter(const interpreter&) = delete;
    interpreter& operator=(const interpreter&) = delete;

    Tcl_Interp* get() const { return interp_; }

    void def(const std::string& name, const handler& h, const policies& pol = policies());
    template <class R, class... A> void def(const std::string& name, R (*f)(A...), const policies& pol = policies())
    {
        def(name, fn(f), pol);
    }

    // The usage text shown after "wrong # args" for this command word.
    void set_syntax(const std::string& name, const std::string& usage);

    static void SetCurrentInterp(Tcl_Interp* interp);
    static Tcl_Interp* GetCurrentInterp();

private:
    Tcl_Interp* interp_;
    bool owner_;
};

} // namespace Tcl

// The one command procedure under which every command is created.
extern "C" int callback_handler(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

// The calling thread's current interpreter.
void SetCurrentInterp(Tcl_Interp* interp);
Tcl_Interp* GetCurrentInterp();
