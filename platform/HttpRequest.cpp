/*
 * Runs one blocking GET on a fresh curl easy handle per call, after a process-wide global init
 * done once. AppendBody gathers the body into the result up to a 4 MiB cap. Curl's outcome decides
 * ok: a completed reply succeeds whatever its status, while a transport failure or an over-cap
 * body clears the body and keeps the error text.
 */
#include "platform/HttpRequest.h"

#include "platform/Timing.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tavrel::platform {
namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// A reply body larger than this is a broken camera; the parameter replies are
// a few hundred bytes.
constexpr std::size_t kMaxBodyBytes = 4 * 1024 * 1024;

// Curl may call this many times per reply, and returning less than the chunk size aborts the
// transfer: with 4 MiB minus 100 bytes held, a 200-byte chunk returns 0 and nothing is appended.
size_t AppendBody(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const size_t n = size * count;
    if (body->size() + n > kMaxBodyBytes)
        return 0; // makes curl fail with CURLE_WRITE_ERROR
    body->append(data, n);
    return n;
}

void GlobalInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

HttpResult HttpGet(const std::string& url, const std::optional<HttpCredentials>& credentials) {
    GlobalInitOnce();
    HttpResult result;
    CurlHandle curl(curl_easy_init());
    if (!curl) {
        result.error = "curl_easy_init failed";
        return result;
    }
    const Timing& timing = CurrentTiming();
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // No signals, as curl needs for its time-outs when several threads use it.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Off, so that 4xx and 5xx replies still complete with their body.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timing.httpConnectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timing.httpTotalTimeoutMs));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &result.body);
    // Cameras on the local network: never go through a proxy from the environment.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    if (credentials) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
        curl_easy_setopt(h, CURLOPT_USERNAME, credentials->user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, credentials->password.c_str());
    }
    const CURLcode code = curl_easy_perform(h);
    // Read even on failure so traces keep the status; it stays 0 when no reply arrived.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    if (code != CURLE_OK) {
        result.error = curl_easy_strerror(code);
        result.tooLarge = code == CURLE_WRITE_ERROR;
        result.body.clear();
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace tavrel::platform
