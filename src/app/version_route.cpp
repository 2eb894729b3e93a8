/*
 * Answers with the build's version and target written as JSON, or with an error reply of status
 * 500 when that writing fails.
 */
#include "app/version_route.hpp"

#include "app/version.hpp"
#include "http/response.hpp"

namespace hostpulse {
namespace {

asio::awaitable<void> answerVersion(http::ResponseWriter& w, http::Request&) {
    auto text = json::write(VersionInfo{std::string(kVersion), std::string(kBuildTarget)});
    if (!text) {
        co_await http::writeErrorReply(w, text.message(), 500);
        // The error reply is the whole answer.
        co_return;
    }
    w.header().set("Content-Type", "application/json");
    (void)co_await w.write(text.value());
}

} // namespace

http::Handler versionHandler() { return answerVersion; }

} // namespace hostpulse
