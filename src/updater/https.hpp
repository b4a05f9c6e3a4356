// GET over HTTPS only: libcurl with the peer and its host name verified, redirects
// followed at most five times and only to HTTPS, a whole-transfer time-out, and the
// body of a successful answer streamed to a sink in chunks of at most 8,192 bytes.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tintaver::updater {

struct HttpsOptions {
  std::string ca_file;  // empty: the system's trust anchors
  std::chrono::milliseconds timeout{10'000};
  const std::atomic<bool>* cancel = nullptr;  // when set and raised, the transfer stops
};

// Receives each chunk of a 2xx answer's body; an error stops the transfer.
using BodySink = std::function<Status(std::string_view chunk)>;

struct HttpsAnswer {
  long status = 0;
  std::optional<Error> sink_error;  // what stopped the sink, when it did
};

// The chunk size of every transfer.
inline constexpr std::size_t kChunkBytes = 8192;

// Fetches `url`. A transport failure (no connection, TLS, time-out, a scheme other
// than HTTPS, a cancel) is the error; an answer outside 2xx is returned with its
// status and its body discarded.
Result<HttpsAnswer> https_get(const HttpsOptions& options, const std::string& url, const BodySink& sink);

// The status code with its reason phrase: "404 Not Found".
std::string status_text(long status);

// Whether `url` names the HTTPS scheme.
bool is_https(std::string_view url);

}  // namespace tintaver::updater
