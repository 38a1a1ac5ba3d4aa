// The vtable call frame and its thunks: every early-bound member wrapper is
// one call of vtable_call with its thunk, its parameter kinds and its result
// kind; every thunk is an instance of vtable_thunk with the member's slot and
// the kinds of the arguments it reads.
#pragma once

#include <tuple>
#include <type_traits>
#include <utility>

#include "kinds.h"

namespace bridge {

// ---------------------------------------------------------------------------
// Thunk argument kinds: what the thunk reads from the argument list, and the
// width in which the member receives it.
namespace thunk {
struct I4 {
    using type = int32_t;
    static type read(va_list& ap) { return va_arg(ap, int32_t); }
};
struct I2 {  // a VARIANT_BOOL in the low 16 bits of its 32-bit slot
    using type = VARIANT_BOOL;
    static type read(va_list& ap) { return static_cast<VARIANT_BOOL>(va_arg(ap, int32_t) & 0xFFFF); }
};
struct R8 {
    using type = double;
    static type read(va_list& ap) { return va_arg(ap, double); }
};
struct R4 {  // a float widened to a double, narrowed back here
    using type = float;
    static type read(va_list& ap) { return static_cast<float>(va_arg(ap, double)); }
};
struct Var {
    using type = VARIANT;
    static type read(va_list& ap) { return va_arg(ap, VARIANT); }
};
struct Out {
    using type = void*;
    static type read(va_list& ap) { return va_arg(ap, void*); }
};
}  // namespace thunk

// Reads the member's arguments in COM order (a braced list is evaluated left
// to right) and calls slot `Slot` of the pointer's vtable with them.
template <unsigned Slot, class... K>
HRESULT vtable_thunk(IUnknown* self, va_list ap) {
    (void)ap;
    std::tuple<typename K::type...> args{K::read(ap)...};
    using Member = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, typename K::type...);
    Member member = reinterpret_cast<Member>((*reinterpret_cast<void***>(self))[Slot]);
    return std::apply([&](auto... x) { return member(self, x...); }, args);
}

namespace detail {

template <class... P, std::size_t... I>
bool hold_args(JNIEnv* env, std::tuple<typename P::held...>& held, unsigned& done, std::index_sequence<I...>,
               typename P::jtype... a) {
    (void)env, (void)held;
    return ((P::hold(env, std::get<I>(held), a, I + 1) && (++done, true)) && ...);
}

// Frees, in Java order, what the first `done` conversions made.
template <class... P, std::size_t... I>
void release_args(JNIEnv* env, std::tuple<typename P::held...>& held, unsigned done, std::index_sequence<I...>,
                  typename P::jtype... a) {
    (void)env, (void)held, (void)done;
    ((I < done ? P::release(env, std::get<I>(held), a) : void()), ...);
}

// Hands what the member wrote to Java, in Java order.
template <class... P, std::size_t... I>
void write_back_args(JNIEnv* env, std::tuple<typename P::held...>& held, std::index_sequence<I...>,
                     typename P::jtype... a) {
    (void)env, (void)held;
    (P::write_back(env, std::get<I>(held), a), ...);
}

// A member with a result gets the address of the result local as its last argument.
template <class R, class... P, std::size_t... I>
HRESULT invoke(JNIEnv* env, VtableThunk thunk, IUnknown* p, std::tuple<typename P::held...>& held,
               typename R::local* result, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<typename R::jtype>)
        return dovedoVtableInvoker(env, thunk, p, P::pass(std::get<I>(held))...);
    else
        return dovedoVtableInvoker(env, thunk, p, P::pass(std::get<I>(held))..., result);
}

}  // namespace detail

template <class R, class... P>
typename R::jtype vtable_call(JNIEnv* env, jobject self, VtableThunk thunk, const char* resultClass,
                              typename P::jtype... a) {
    IUnknown* p;
    if (!self_pointer(env, self, &p)) return R::failure();
    constexpr auto seq = std::index_sequence_for<P...>{};
    std::tuple<typename P::held...> held;
    unsigned done = 0;
    if (!detail::hold_args<P...>(env, held, done, seq, a...)) {
        detail::release_args<P...>(env, held, done, seq, a...);
        return R::failure();
    }
    typename R::local result{};  // a member that does not write it gives the empty value
    R::prepare(result);
    HRESULT hr = detail::invoke<R, P...>(env, thunk, p, held, &result, seq);
    if (is_fatal(env)) {
        detail::release_args<P...>(env, held, sizeof...(P), seq, a...);
        if (SUCCEEDED(hr)) R::discard(result);  // a result nobody converts is freed
        return R::failure();
    }
    if (SUCCEEDED(hr)) detail::write_back_args<P...>(env, held, seq, a...);
    detail::release_args<P...>(env, held, sizeof...(P), seq, a...);
    if (FAILED(hr)) {
        dovedoThrowComExceptionObject(env, hr, nullptr);
        return R::failure();
    }
    return R::take(env, result, resultClass);
}

}  // namespace bridge
