#include "os/wmi.hpp"

#include <windows.h>

#include <oleauto.h>

#include "os/windows/wmi_query.hpp"

#include <limits>
#include <optional>
#include <variant>

namespace hostpulse::os::detail {
namespace {

std::string narrow(const wchar_t* w, std::size_t len) {
    if (len == 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), s.data(), n, nullptr, nullptr);
    return s;
}

std::optional<std::string> systemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0) return std::nullopt;
    std::size_t len = n;
    while (len > 0 && (text[len - 1] == L'\r' || text[len - 1] == L'\n')) --len;
    std::string message = narrow(text, len);
    LocalFree(text);
    return message;
}

// The system's message for a COM error, plus the description an exception
// carried, if any.
std::string comError(HRESULT hr, const wchar_t* description = nullptr) {
    const DWORD code = static_cast<DWORD>(hr);
    std::string text;
    if (std::optional<std::string> message = systemMessage(code)) {
        text = *message;
    } else {
        const DWORD lookupError = GetLastError();
        text = "error " + std::to_string(code) + " (FormatMessage failed with: " +
               systemMessage(lookupError).value_or("error " + std::to_string(lookupError)) + ")";
    }
    if (description != nullptr && *description != L'\0') {
        text += " (" + narrow(description, wcslen(description)) + ")";
    }
    return text;
}

template <class T>
struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p != nullptr) p->Release();
    }
};

using windows::Variant;

constexpr WORD kGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET; // plain PROPERTYGET fails under Wine

std::optional<DISPID> idOf(IDispatch* obj, const wchar_t* name, HRESULT& hr) {
    DISPID id = 0;
    auto* n = const_cast<LPOLESTR>(name);
    hr = obj->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return std::nullopt;
    return id;
}

Status invoke(IDispatch* obj, DISPID id, WORD flags, VARIANT* args, UINT argCount, VARIANT& result) {
    DISPPARAMS params{args, nullptr, argCount, 0};
    EXCEPINFO ex{};
    const HRESULT hr = obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &ex, nullptr);
    if (SUCCEEDED(hr)) return Status::ok();
    if (hr == DISP_E_EXCEPTION && ex.pfnDeferredFillIn != nullptr) ex.pfnDeferredFillIn(&ex);
    Status failed = Status::fail(comError(hr, hr == DISP_E_EXCEPTION ? ex.bstrDescription : nullptr));
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrHelpFile);
    return failed;
}

Status call(IDispatch* obj, const wchar_t* name, WORD flags, VARIANT* args, UINT argCount, VARIANT& result) {
    HRESULT hr = S_OK;
    std::optional<DISPID> id = idOf(obj, name, hr);
    if (!id) return Status::fail(comError(hr));
    return invoke(obj, *id, flags, args, argCount, result);
}

// A dispatch object out of a call's result, or the error saying why not.
Status dispatchOf(Variant& result, IDispatch*& out) {
    if (result.v.vt != VT_DISPATCH || result.v.pdispVal == nullptr) return Status::fail(comError(E_NOINTERFACE));
    out = result.v.pdispVal;
    out->AddRef();
    return Status::ok();
}

// Filling one field from one property value: nothing on success, else why not.
std::optional<std::string> load(const VARIANT& v, std::string& field) {
    if (v.vt == VT_NULL || v.vt == VT_EMPTY) {
        field.clear();
        return std::nullopt;
    }
    if (v.vt != VT_BSTR) return "a value of variant type " + std::to_string(v.vt) + " cannot go into a text field";
    field = v.bstrVal == nullptr ? std::string() : narrow(v.bstrVal, SysStringLen(v.bstrVal));
    return std::nullopt;
}

std::optional<std::string> load(const VARIANT& v, std::uint32_t& field) {
    long long value = 0;
    switch (v.vt) {
    case VT_NULL:
    case VT_EMPTY: field = 0; return std::nullopt;
    case VT_I1: value = v.cVal; break; // NOLINT(bugprone-signed-char-misuse,cert-str34-c): a signed byte, meant
    case VT_I2: value = v.iVal; break;
    // WMI's scripting interface hands unsigned 32-bit properties over as VT_I4,
    // so values from 2^31 up arrive negative: the bits are what counts.
    case VT_I4: field = static_cast<std::uint32_t>(v.lVal); return std::nullopt;
    case VT_INT: field = static_cast<std::uint32_t>(v.intVal); return std::nullopt;
    case VT_I8: value = v.llVal; break;
    case VT_UI1: value = v.bVal; break;
    case VT_UI2: value = v.uiVal; break;
    case VT_UI4: value = v.ulVal; break;
    case VT_UINT: value = v.uintVal; break;
    case VT_UI8:
        if (v.ullVal > std::numeric_limits<std::uint32_t>::max()) {
            return "the value " + std::to_string(v.ullVal) + " is out of range for an unsigned 32-bit field";
        }
        value = static_cast<long long>(v.ullVal);
        break;
    default: return "a value of variant type " + std::to_string(v.vt) + " cannot go into an unsigned 32-bit field";
    }
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::uint32_t>::max()) {
        return "the value " + std::to_string(value) + " is out of range for an unsigned 32-bit field";
    }
    field = static_cast<std::uint32_t>(value);
    return std::nullopt;
}

using Record = Win32_VideoController;
constexpr const char* kRecordName = "Win32_VideoController";

struct Field {
    const wchar_t* property;
    const char* name;
    std::variant<std::string Record::*, std::uint32_t Record::*> member;
};

const Field kFields[] = {
    {L"Name", "Name", &Record::Name},
    {L"AdapterRAM", "AdapterRAM", &Record::AdapterRAM},
    {L"DriverVersion", "DriverVersion", &Record::DriverVersion},
};

// Fills `row` from the WMI object; the first field that cannot be loaded is
// remembered in `mismatch`, and the rest are filled all the same.
Status readRow(IDispatch* object, Record& row, std::optional<std::string>& mismatch) {
    for (const Field& f : kFields) {
        std::optional<std::string> reason;
        Variant value;
        Result<bool> found = windows::readWmiProperty(object, f.property, value.v);
        if (!found) return Status::fail(found.message());
        if (found.value()) {
            std::visit([&](auto member) { reason = load(value.v, row.*member); }, f.member);
        } else {
            reason = "no such property";
        }
        if (reason && !mismatch) {
            mismatch = std::string("wmi: cannot load field \"") + f.name + "\" into a \"" + kRecordName +
                       "\": " + *reason;
        }
    }
    return Status::ok();
}

// Runs the query and hands each row's object to `fillRow` as it is read.
Status runQuery(std::wstring_view wmiNamespace, std::string_view wql,
                const std::function<Status(IDispatch*)>& fillRow) {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(L"WbemScripting.SWbemLocator", &clsid);
    if (FAILED(hr)) return Status::fail(comError(hr));
    ComPtr<IDispatch> locator;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch, reinterpret_cast<void**>(&locator.p));
    if (FAILED(hr)) return Status::fail(comError(hr));
    if (locator.p == nullptr) return Status::fail("wmi: create object returned nil");

    // ConnectServer(server, namespace) on this machine; without arguments it
    // opens the default namespace. Arguments are passed last one first.
    Variant connectArgs[2];
    UINT connectArgCount = 0;
    if (!wmiNamespace.empty()) {
        connectArgs[0].v.vt = VT_BSTR;
        connectArgs[0].v.bstrVal = SysAllocStringLen(wmiNamespace.data(), static_cast<UINT>(wmiNamespace.size()));
        connectArgs[1].v.vt = VT_BSTR;
        connectArgs[1].v.bstrVal = SysAllocString(L".");
        connectArgCount = 2;
    }
    VARIANT args[2] = {connectArgs[0].v, connectArgs[1].v}; // borrowed: freed with connectArgs
    Variant serviceResult;
    if (Status s = call(locator.p, L"ConnectServer", DISPATCH_METHOD, connectArgCount > 0 ? args : nullptr,
                        connectArgCount, serviceResult.v);
        !s) {
        return s;
    }
    ComPtr<IDispatch> service;
    if (Status s = dispatchOf(serviceResult, service.p); !s) return s;

    const int wideLen = MultiByteToWideChar(CP_UTF8, 0, wql.data(), static_cast<int>(wql.size()), nullptr, 0);
    Variant query;
    query.v.vt = VT_BSTR;
    query.v.bstrVal = SysAllocStringLen(nullptr, static_cast<UINT>(wideLen));
    MultiByteToWideChar(CP_UTF8, 0, wql.data(), static_cast<int>(wql.size()), query.v.bstrVal, wideLen);
    Variant setResult;
    if (Status s = call(service.p, L"ExecQuery", DISPATCH_METHOD, &query.v, 1, setResult.v); !s) return s;
    ComPtr<IDispatch> set;
    if (Status s = dispatchOf(setResult, set.p); !s) return s;

    // Counting runs the query to its end before any row is handed out, as this
    // query always has.
    Variant count;
    if (Status s = call(set.p, L"Count", kGet, nullptr, 0, count.v); !s) return s;

    Variant enumResult;
    if (Status s = call(set.p, L"_NewEnum", kGet, nullptr, 0, enumResult.v); !s) return s;
    IUnknown* unknown = (enumResult.v.vt == VT_UNKNOWN || enumResult.v.vt == VT_DISPATCH) ? enumResult.v.punkVal
                                                                                          : nullptr;
    if (unknown == nullptr) return Status::fail("can't get IEnumVARIANT, enum is nil");
    ComPtr<IEnumVARIANT> items;
    hr = unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items.p));
    if (FAILED(hr)) return Status::fail(comError(hr));
    if (items.p == nullptr) return Status::fail("can't get IEnumVARIANT, enum is nil");

    for (;;) {
        Variant item;
        ULONG fetched = 0;
        hr = items.p->Next(1, &item.v, &fetched);
        if (FAILED(hr)) return Status::fail(comError(hr));
        if (hr != S_OK || fetched == 0) break;
        ComPtr<IDispatch> object;
        if (Status s = dispatchOf(item, object.p); !s) return s;
        if (Status s = fillRow(object.p); !s) return s;
    }
    return Status::ok();
}

} // namespace

Status queryVideoControllersNow(std::string_view wql, std::vector<Win32_VideoController>& rows) {
    // A field that cannot be loaded fails the query once every row is read.
    std::optional<std::string> mismatch;
    Status status = windows::queryWmiNow({}, wql, [&](IDispatch* object) {
        Record row;
        if (Status s = readRow(object, row, mismatch); !s) return s;
        rows.push_back(std::move(row));
        return Status::ok();
    });
    if (!status) return status;
    if (mismatch) return Status::fail(*mismatch);
    return Status::ok();
}

} // namespace hostpulse::os::detail

namespace hostpulse::os::windows {

Result<bool> readWmiProperty(IDispatch* object, const wchar_t* name, VARIANT& value) {
    HRESULT unknownName = S_OK;
    const std::optional<DISPID> id = detail::idOf(object, name, unknownName);
    if (!id) return Result<bool>::of(false);
    if (Status s = detail::invoke(object, *id, detail::kGet, nullptr, 0, value); !s) return Result<bool>::fail(s);
    return Result<bool>::of(true);
}

Status queryWmiNow(std::wstring_view wmiNamespace, std::string_view wql,
                   const std::function<Status(IDispatch*)>& fillRow) {
    // The process's multithreaded apartment is kept from the first query on:
    // tearing it down and building it anew with each query made the locator's
    // creation hang now and then under Wine (about once in 50 queries), and
    // costs time everywhere. No object or connection outlives its query.
    static const bool apartmentKept = [] {
        CO_MTA_USAGE_COOKIE cookie{};
        return SUCCEEDED(CoIncrementMTAUsage(&cookie));
    }();
    (void)apartmentKept;
    // COM is set up for this query on this thread, and only for it. "Already
    // initialised" counts as success; only a call that took a reference gives it back.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(init) && init != RPC_E_CHANGED_MODE) return Status::fail(detail::comError(init));
    Status status = detail::runQuery(wmiNamespace, wql, fillRow);
    if (SUCCEEDED(init)) CoUninitialize();
    return status;
}

} // namespace hostpulse::os::windows
