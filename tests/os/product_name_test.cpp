/*
 * Checks how formWindowsProductName builds a display name from registry values, with a map in
 * place of the registry so that the outcome does not depend on the machine. key() turns the values
 * of each table row into a reader, the function asks that reader for what it needs, and the result
 * is compared whole, so letter case and trailing spaces count. A second test covers a reader
 * without a ProductName.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "os/product_name.hpp"

using namespace hostpulse::os;

namespace {
// A registry key holding just the given values; a missing one cannot be read.
RegistryValueReader key(std::map<std::string, std::string, std::less<>> values) {
    // The map moves into the closure, so the reader owns its values. A value that is present but
    // empty comes back as an empty string, not nullopt: that is why the row with an empty
    // CSDVersion expects a trailing space.
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}
} // namespace

TEST(ProductName, FormsTheNameFromTheRegistryValues) {
    // Build 22000 is the boundary: 21999 keeps "Windows 10", 22000 turns it into "Windows 11".
    // Text that is not a number to its end, or does not fit one, changes nothing.
    struct Case {
        std::map<std::string, std::string, std::less<>> values;
        const char* expected;
    } cases[] = {
        {{{"ProductName", "Windows 10 Pro"}, {"CurrentBuildNumber", "22000"}}, "Microsoft Windows 11 Pro"},
        {{{"ProductName", "Windows 10 Pro"}, {"CurrentBuildNumber", "22631"}}, "Microsoft Windows 11 Pro"},
        {{{"ProductName", "Windows 10 Pro"}, {"CurrentBuildNumber", "21999"}}, "Microsoft Windows 10 Pro"},
        {{{"ProductName", "Windows 10 Pro"}, {"CurrentBuildNumber", "abc"}}, "Microsoft Windows 10 Pro"},
        {{{"ProductName", "Windows 10 Pro"}, {"CurrentBuildNumber", "22631 "}}, "Microsoft Windows 10 Pro"},
        {{{"ProductName", "Windows 10 Pro"}, {"CurrentBuildNumber", ""}}, "Microsoft Windows 10 Pro"},
        {{{"ProductName", "Windows 10 Pro"}, {"CurrentBuildNumber", "99999999999999999999"}},
         "Microsoft Windows 10 Pro"},
        {{{"ProductName", "Windows 10 Pro"}, {"CurrentBuildNumber", "+22000"}}, "Microsoft Windows 11 Pro"},
        {{{"ProductName", "Windows 10 Pro"}, {"CurrentBuildNumber", "-22000"}}, "Microsoft Windows 10 Pro"},
        {{{"ProductName", "Windows 10 Pro"}}, "Microsoft Windows 10 Pro"},
        {{{"ProductName", "Windows 10 Pro for Windows 10 fans"}, {"CurrentBuildNumber", "22000"}},
         "Microsoft Windows 11 Pro for Windows 10 fans"},
        {{{"ProductName", "Windows Server 2019 Standard"}, {"CurrentBuildNumber", "22000"}},
         "Microsoft Windows Server 2019 Standard"},
        {{{"ProductName", "Microsoft Windows 7"}, {"CSDVersion", "Service Pack 1"}},
         "Microsoft Windows 7 Service Pack 1"},
        {{{"ProductName", "MicrosoftWindows"}}, "MicrosoftWindows"},
        {{{"ProductName", "microsoft windows"}}, "Microsoft microsoft windows"},
        {{{"ProductName", "Windows 10 Home"}, {"CurrentBuildNumber", "19045"}, {"CSDVersion", ""}},
         "Microsoft Windows 10 Home "},
        {{{"ProductName", ""}}, "Microsoft "},
    };
    for (const auto& c : cases) {
        const auto name = formWindowsProductName(key(c.values));
        ASSERT_TRUE(name) << c.expected;
        EXPECT_EQ(name.value(), c.expected);
    }
}

TEST(ProductName, FailsWhenTheProductNameCannotBeRead) {
    // The other two values are present, so only the absent ProductName can cause the failure.
    const auto name = formWindowsProductName(key({{"CurrentBuildNumber", "22631"}, {"CSDVersion", ""}}));
    ASSERT_FALSE(name);
    EXPECT_NE(name.message().find("ProductName"), std::string::npos);
}
