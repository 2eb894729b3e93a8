#pragma once
// Who may use a route that writes (the history's save): everyone, only
// clients on this machine, or only token holders.
#include <optional>
#include <string_view>

#include "http/handler.hpp"

namespace hostpulse::http::access {

enum class Writers { Any, Local, Token };

// "any", "local" or "token"; nullopt for anything else.
std::optional<Writers> parseWriters(std::string_view text);

// Whether `remoteAddr` ("host:port", "[v6]:port") is this machine: a loopback
// address or one of its interfaces' addresses.
bool isLocalClient(std::string_view remoteAddr);

// `write` for the clients `who` admits; others get 403 and nothing is written.
// Token holders are admitted by the route table's token gate before any
// handler runs, so Token here admits whoever got that far.
Handler onlyFor(Writers who, Handler write);

} // namespace hostpulse::http::access
