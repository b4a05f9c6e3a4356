/*
 * Performs one blocking HTTPS GET through a libcurl that is loaded at run time, and streams the
 * body of a 2xx answer to the caller's sink. https_get sets up a handle and a Transfer on its
 * stack; libcurl passes that Transfer back to on_body and on_progress, which feed the sink and
 * watch the cancel flag. Transport failures come back as an Error, while a refusal by the sink
 * comes back inside the answer, so callers have to look at both.
 */
#include "updater/https.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "util/shared_library.hpp"

namespace tintaver::updater {
namespace {

// libcurl, opened on the first transfer: a run that checks for no update does not load
// it and the score of TLS and network libraries it brings.
#define CURL_FUNCTIONS(X)            \
  X(global_init, curl_global_init)   \
  X(easy_init, curl_easy_init)       \
  X(easy_setopt, curl_easy_setopt)   \
  X(easy_perform, curl_easy_perform) \
  X(easy_getinfo, curl_easy_getinfo) \
  X(easy_cleanup, curl_easy_cleanup) \
  X(easy_strerror, curl_easy_strerror)
TINTAVER_FUNCTION_TABLE(Curl, CURL_FUNCTIONS);

Result<Curl> open_curl() {
  auto c = open_function_table<Curl>("libcurl.so.4");
  if (!c) return c.error();
  // The global start-up has to come before the first handle is made. It sits inside the
  // initialiser of a local static, which C++ runs once even when several threads arrive together.
  c->global_init(CURL_GLOBAL_DEFAULT);
  return c;
}

// The library, opened and started once; its failure is kept and given to every transfer.
const Result<Curl>& curl_library() {
  static const Result<Curl> opened = open_curl();
  return opened;
}

// What the callbacks need of one transfer. The pointers are borrowed from https_get and its
// caller, which works because easy_perform does not return until the callbacks are done.
struct Transfer {
  const Curl* lib = nullptr;
  CURL* curl = nullptr;
  const BodySink* sink = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::optional<Error> sink_error;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  long status = 0;
  // Asked again for each chunk, since the code changes as redirects are followed.
  t->lib->easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // Bodies of error answers (and of redirects) are not wanted.
  if (status < 200 || status > 299) return n;
  if (t->cancel && t->cancel->load()) return CURL_WRITEFUNC_ERROR;
  Status s = (*t->sink)(std::string_view(data, n));
  if (!s) {
    // libcurl itself would report no more than a failed write, so the sink's own error is kept
    // here.
    t->sink_error = s.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // A nonzero value aborts the transfer. libcurl calls this also while no data arrives, so a
  // stalled download can still be cancelled.
  return t->cancel && t->cancel->load() ? 1 : 0;
}

}  // namespace

bool is_https(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  // The scheme alone is refused, and the length test also ensures that the comparison below has
  // enough characters to read.
  if (url.size() <= kScheme.size()) return false;
  return std::equal(kScheme.begin(), kScheme.end(), url.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

Result<HttpsAnswer> https_get(const HttpsOptions& options, const std::string& url, const BodySink& sink) {
  if (!is_https(url)) return Error{"the address does not use HTTPS"};
  const Result<Curl>& lib = curl_library();
  if (!lib) return error("the HTTPS client could not be loaded: {}", lib.message());
  const Curl& c = *lib;
  CURL* curl = c.easy_init();
  if (!curl) return Error{"the HTTPS client could not be created"};
  Transfer t{&c, curl, &sink, options.cancel, std::nullopt};
  // libcurl writes here during the transfer, so the buffer must outlive the handle. It stays empty
  // when there is no detailed text.
  char message[CURL_ERROR_SIZE] = {};
  c.easy_setopt(curl, CURLOPT_URL, url.c_str());
  c.easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  c.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are held to the same protocol, so an answer that points to a plain HTTP address ends
  // in an error.
  c.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  c.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  c.easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  c.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  c.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) c.easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
  // Limits the whole transfer, connection and redirects included, not the wait for each chunk.
  c.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  // Keeps libcurl from using signals for its time-outs, which matters because transfers run on
  // threads other than the main one.
  c.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kChunkBytes));
  c.easy_setopt(curl, CURLOPT_USERAGENT, "Tintaver/" TINTAVER_VERSION);
  c.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  c.easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  // The progress callback is off by default; without this line on_progress would not be called.
  c.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  c.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  c.easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  const CURLcode code = c.easy_perform(curl);
  long status = 0;
  // The status must be read before the cleanup, which frees the handle.
  c.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  c.easy_cleanup(curl);
  // Tested before the result code, because a refusal by the sink also makes easy_perform fail and
  // its message would be lost behind the general one.
  if (t.sink_error) return HttpsAnswer{status, t.sink_error};
  if (code != CURLE_OK) return Error{message[0] ? std::string(message) : std::string(c.easy_strerror(code))};
  return HttpsAnswer{status, std::nullopt};
}

std::string status_text(long status) {
  static constexpr std::pair<long, std::string_view> kReasons[] = {{200, "OK"},
                                                                   {201, "Created"},
                                                                   {202, "Accepted"},
                                                                   {204, "No Content"},
                                                                   {206, "Partial Content"},
                                                                   {301, "Moved Permanently"},
                                                                   {302, "Found"},
                                                                   {303, "See Other"},
                                                                   {304, "Not Modified"},
                                                                   {307, "Temporary Redirect"},
                                                                   {308, "Permanent Redirect"},
                                                                   {400, "Bad Request"},
                                                                   {401, "Unauthorized"},
                                                                   {403, "Forbidden"},
                                                                   {404, "Not Found"},
                                                                   {405, "Method Not Allowed"},
                                                                   {408, "Request Timeout"},
                                                                   {410, "Gone"},
                                                                   {429, "Too Many Requests"},
                                                                   {500, "Internal Server Error"},
                                                                   {501, "Not Implemented"},
                                                                   {502, "Bad Gateway"},
                                                                   {503, "Service Unavailable"},
                                                                   {504, "Gateway Timeout"}};
  // 404 gives "404 Not Found"; a code that is not listed, such as 418, gives "418 <unknown status
  // code>".
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return fmt::format("{} {}", status, reason);
  }
  return fmt::format("{} <unknown status code>", status);
}

}  // namespace tintaver::updater
