// The dispatch call frame: every late-bound member wrapper is one call of
// dispatch_call with its row (DISPID, invoke kind, result class), its
// parameter kinds and the number of left-out trailing arguments.
#pragma once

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
bool put_args(JNIEnv* env, VARIANT* argv, unsigned n, unsigned& done, std::index_sequence<I...>,
              typename P::jtype... a) {
    (void)env, (void)argv, (void)n;
    return ((P::put(env, argv[n - 1 - I], a, I + 1) && (++done, true)) && ...);
}

// Clears, in declaration order, the elements of the first `done` parameters
// that own what they hold (String and JComVariant).
template <class... P>
void clear_args(VARIANT* argv, unsigned n, unsigned done) {
    constexpr bool owns[] = {P::owns..., false};
    (void)argv, (void)n;
    for (unsigned k = 1; k <= done; ++k)
        if (owns[k - 1]) VariantClear(&argv[n - k]);
}

}  // namespace detail

template <class R, unsigned Omitted, class... P>
typename R::jtype dispatch_call(JNIEnv* env, jobject self, const DispMember& m, typename P::jtype... a) {
    auto* p = static_cast<IDispatch*>(com_pointer(env, self));
    if (!p) {
        throw_npe(env, "Uninitialized JComObject");
        return R::failure();
    }
    DISPPARAMS params = {};
    EXCEPINFO excep = {};
    DISPID named = DISPID_PROPERTYPUT;
    if (m.flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.cNamedArgs = 1;
        params.rgdispidNamedArgs = &named;
    }
    constexpr unsigned n = sizeof...(P) + Omitted;
    constexpr unsigned given = sizeof...(P);
    VARIANT argv[n > 0 ? n : 1];  // each element is written by its conversion only
    unsigned done = 0;
    if (!detail::put_args<P...>(env, argv, n, done, std::index_sequence_for<P...>{}, a...)) {
        detail::clear_args<P...>(argv, n, done);
        return R::failure();
    }
    for (unsigned j = 0; j < Omitted; ++j) {
        argv[j].vt = VT_ERROR;
        argv[j].scode = DISP_E_PARAMNOTFOUND;
    }
    VARIANT result;
    VariantInit(&result);
    params.cArgs = n;
    if (n > 0) params.rgvarg = argv;
    UINT argErr;
    HRESULT hr = dovedoInvokeHelper(env, p, m.dispid, &params, m.flags, &excep, &argErr, &result);
    if (is_fatal(env)) {
        detail::clear_args<P...>(argv, n, given);
        return R::failure();
    }
    detail::clear_args<P...>(argv, n, given);
    if (FAILED(hr)) {
        dovedoThrowComExceptionObject(env, hr, &excep);
        return R::failure();
    }
    return R::from_variant(env, result, m.resultClass);
}

}  // namespace bridge
