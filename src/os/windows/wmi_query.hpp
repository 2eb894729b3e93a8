#pragma once
// Any WMI query, row by row, for the platform layer's readers (the video
// controllers, the thermal zones). Internal to the platform layer.
#include <windows.h>

#include <oleauto.h>

#include <functional>
#include <string_view>

#include "base/result.hpp"

namespace hostpulse::os::windows {

// A VARIANT cleared with its owner.
struct Variant {
    VARIANT v;
    Variant() { VariantInit(&v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&v); }
};

// Runs the WQL query `wql` in the namespace `wmiNamespace` of this machine
// (empty: the default one, root\cimv2) and hands each row's object to
// `fillRow`; a failure of the query or of `fillRow` ends it. Unbounded: call
// it under the process-wide turn (runWmiJob in os/wmi.hpp).
Status queryWmiNow(std::wstring_view wmiNamespace, std::string_view wql,
                   const std::function<Status(IDispatch*)>& fillRow);

// One property of a row: true with `value` filled, false when the row has no
// such property, or the failed call's error.
Result<bool> readWmiProperty(IDispatch* row, const wchar_t* name, VARIANT& value);

} // namespace hostpulse::os::windows
