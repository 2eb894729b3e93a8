/*
 * Builds the displayed Windows name from values fetched through the caller's reader. ProductName
 * is the one value it cannot do without; an unreadable or non-numeric build number just leaves the
 * name's version as it was.
 */
#include "os/product_name.hpp"

#include <charconv>
#include <cstdint>

namespace hostpulse::os {
namespace {

// A whole text that is a decimal integer (an optional sign, then digits) within 64 bits.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
    // std::from_chars accepts a minus sign but no plus, so one leading plus is dropped first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects trailing text such as "22000a", which from_chars alone would read as
    // 22000.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

Result<std::string> formWindowsProductName(const RegistryValueReader& read) {
    std::optional<std::string> name = read("ProductName");
    if (!name) return Result<std::string>::fail("registry value ProductName cannot be read");

    constexpr std::string_view ten = "Windows 10";
    if (const std::size_t at = name->find(ten); at != std::string::npos) {
        const std::optional<std::string> build = read("CurrentBuildNumber");
        const std::optional<std::int64_t> number = build ? parseDecimal(*build) : std::nullopt;
        // "Windows 10 Pro" with build "22631" becomes "Windows 11 Pro" here.
        if (number && *number >= 22000) name->replace(at, ten.size(), "Windows 11");
    }
    if (!name->starts_with("Microsoft")) name->insert(0, "Microsoft ");
    if (const std::optional<std::string> csd = read("CSDVersion")) *name += " " + *csd;
    return Result<std::string>::of(std::move(*name));
}

} // namespace hostpulse::os
