// The dispatch call frame: every late-bound member wrapper is one call of
// dispatch_call with its row (DISPID, invoke kind, result class), its
// parameter kinds and the number of left-out trailing arguments.
#pragma once

#include <tuple>
#include <type_traits>
#include <utility>

#include "kinds.h"

namespace bridge {

struct DispMember {
    DISPID dispid;
    WORD flags;              // DISPATCH_METHOD, _PROPERTYGET, _PROPERTYPUT, _PROPERTYPUTREF
    const char* resultClass; // slash form, for interface and enumeration results
};

namespace detail {

// Java parameter k (from 1) lives in element n - k. Stops at the first
// failed check; `done` counts the parameters converted.
template <class... P, std::size_t... I>
bool put_args(JNIEnv* env, VARIANT* argv, unsigned n, std::tuple<typename P::scratch...>& scratch, unsigned& done,
              std::index_sequence<I...>, typename P::jtype... a) {
    (void)env, (void)argv, (void)n, (void)scratch;
    return ((P::put(env, argv[n - 1 - I], std::get<I>(scratch), a, I + 1) && (++done, true)) && ...);
}

// Frees, in declaration order, what the first `done` conversions made.
template <class... P, std::size_t... I>
void clear_args(VARIANT* argv, unsigned n, std::tuple<typename P::scratch...>& scratch, unsigned done,
                std::index_sequence<I...>) {
    (void)argv, (void)n, (void)scratch, (void)done;
    ((I < done ? P::clear(argv[n - 1 - I], std::get<I>(scratch)) : void()), ...);
}

// Writes the in-out values back, in declaration order.
template <class... P, std::size_t... I>
void store_back(JNIEnv* env, VARIANT* argv, unsigned n, std::tuple<typename P::scratch...>& scratch,
                std::index_sequence<I...>, typename P::jtype... a) {
    (void)env, (void)argv, (void)n, (void)scratch;
    (P::store_back(env, argv[n - 1 - I], std::get<I>(scratch), a), ...);
}

// What the result holds, against what its kind reads.
enum class Settled { Read, Empty, Failed };

// A server that answers a type other than the member's declares: VT_EMPTY and
// VT_NULL give the kind's empty value, anything else goes through the
// Automation coercion to the type the kind reads. A coercion that fails raises
// its HRESULT, and what the result held is freed.
template <class R>
Settled settle_result(JNIEnv* env, VARIANT& result) {
    if (R::reads == VT_VARIANT || R::reads_as_is(result.vt)) return Settled::Read;
    if (result.vt == VT_EMPTY || result.vt == VT_NULL) return Settled::Empty;
    HRESULT hr = VariantChangeType(&result, &result, 0, R::reads);
    if (SUCCEEDED(hr)) return Settled::Read;
    VariantClear(&result);
    dovedoThrowComExceptionObject(env, hr, nullptr);
    return Settled::Failed;
}

}  // namespace detail

template <class R, unsigned Omitted, class... P>
typename R::jtype dispatch_call(JNIEnv* env, jobject self, const DispMember& m, typename P::jtype... a) {
    IDispatch* p;
    if (!self_pointer(env, self, &p)) return R::failure();
    DISPPARAMS params = {};
    EXCEPINFO excep = {};
    DISPID named = DISPID_PROPERTYPUT;
    if (m.flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.cNamedArgs = 1;
        params.rgdispidNamedArgs = &named;
    }
    constexpr unsigned n = sizeof...(P) + Omitted;
    constexpr unsigned given = sizeof...(P);
    constexpr auto seq = std::index_sequence_for<P...>{};
    VARIANT argv[n > 0 ? n : 1];  // each element is written by its conversion only
    std::tuple<typename P::scratch...> scratch;
    unsigned done = 0;
    if (!detail::put_args<P...>(env, argv, n, scratch, done, seq, a...)) {
        detail::clear_args<P...>(argv, n, scratch, done, seq);
        return R::failure();
    }
    for (unsigned j = 0; j < Omitted; ++j) {
        argv[j].vt = VT_ERROR;
        argv[j].scode = DISP_E_PARAMNOTFOUND;
    }
    VARIANT result = {};  // a server that never writes it leaves VT_EMPTY and a zero value
    VariantInit(&result);
    params.cArgs = n;
    if (n > 0) params.rgvarg = argv;
    UINT argErr;
    HRESULT hr = dovedoInvokeHelper(env, p, m.dispid, &params, m.flags, &excep, &argErr, &result);
    if (is_fatal(env)) {
        detail::clear_args<P...>(argv, n, scratch, given, seq);
        if (SUCCEEDED(hr)) VariantClear(&result);  // a result nobody converts is freed
        return R::failure();
    }
    // In-out values go back before anything is freed: the write-back reads them.
    if (SUCCEEDED(hr)) detail::store_back<P...>(env, argv, n, scratch, seq, a...);
    detail::clear_args<P...>(argv, n, scratch, given, seq);
    if (FAILED(hr)) {
        dovedoThrowComExceptionObject(env, hr, &excep);
        return R::failure();
    }
    if constexpr (!std::is_void_v<typename R::jtype>) {
        switch (detail::settle_result<R>(env, result)) {
        case detail::Settled::Read: break;
        case detail::Settled::Empty: return R::empty(env);
        case detail::Settled::Failed: return R::failure();
        }
    }
    return R::from_variant(env, result, m.resultClass);
}

}  // namespace bridge
