#pragma once
// The handler contract: a handler gets the response writer and the request and
// runs on its connection's task. The response is complete when it returns.
#include <functional>

#include <asio/awaitable.hpp>

#include "http/request.hpp"
#include "http/response.hpp"

namespace hostpulse::http {

using Handler = std::function<asio::awaitable<void>(ResponseWriter&, Request&)>;

} // namespace hostpulse::http
