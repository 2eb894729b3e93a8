/*
 * Maps the command line to one action and an exit status. No arguments means serving, told to the
 * caller by nullopt; a recognised command runs at once and its status is returned; anything else
 * is explained on standard error and ends with the usage status. Commands without operands are
 * matched together with the argument count, so that extra words reach the error branches.
 */
#include "app/arguments.hpp"

#include <cstdio>
#include <string_view>

#include "app/install_settings.hpp"
#include "http/access/tokens.hpp"
#include "runtime/log.hpp"

namespace hostpulse {
namespace {

// Prints a new token and its digest; the token is shown here once and kept nowhere.
int printNewToken() {
    auto token = http::access::makeToken();
    if (!token) {
        (void)std::fprintf(stderr, "hostpulse: no random token could be made: %s\n", token.message().c_str());
        return 1;
    }
    auto digest = os::sha256(token.value());
    if (!digest) {
        (void)std::fprintf(stderr, "hostpulse: the token's digest could not be made: %s\n", digest.message().c_str());
        return 1;
    }
    // Printed only once both steps have succeeded, so a token never appears without the digest the
    // configuration needs.
    console::print(newTokenText(token.value(), http::access::digestHex(digest.value())));
    return 0;
}

} // namespace

std::string newTokenText(const std::string& token, const std::string& digestHex) {
    return "token:  " + token + "\n" + "sha256: " + digestHex + "\n" +
           "The token goes to the clients (\"Authorization: Bearer <token>\", or the password of Basic "
           "authentication with any user name); keep it secret.\n"
           "The sha256 digest goes into the \"access_token_sha256\" list of json/config.json.\n";
}

// The span must not contain the program's own name: an empty span means serve, and arguments[0] is
// taken as the command.
std::optional<int> runArguments(std::span<char* const> arguments) {
    if (arguments.empty()) return std::nullopt;
    if (arguments.size() == 1 && std::string_view(arguments[0]) == "--new-token") return printNewToken();
    const std::string_view first = arguments[0];
    // What an installer runs: never a start of the service.
    if (first == "--configure") return runConfigure(arguments.subspan(1));
    if (arguments.size() == 1 && first == "--remove-data") return runRemoveData();
    if (first == "--stop-service") {
        // The command alone stops kServiceName; with two arguments the second is the name, and
        // three or more fall through to the usage status.
        if (arguments.size() <= 2) return runStopService(arguments.size() == 2 ? arguments[1] : kServiceName);
        (void)std::fprintf(stderr,
                           "hostpulse: --stop-service takes one further argument at most, the service's name\n");
    } else if (first == "--new-token" || first == "--remove-data") {
        (void)std::fprintf(stderr, "hostpulse: %.*s takes no further arguments\n", static_cast<int>(first.size()),
                           first.data());
    } else {
        (void)std::fprintf(stderr,
                           "hostpulse: unknown argument \"%.*s\"; the arguments are --new-token, --configure "
                           "KEY=VALUE..., --remove-data and --stop-service [NAME]\n",
                           static_cast<int>(first.size()), first.data());
    }
    return kUsageStatus;
}

} // namespace hostpulse
