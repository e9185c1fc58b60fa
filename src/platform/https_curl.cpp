// HTTPS GET on libcurl: one share handle holds the pool of connections, TLS sessions and addresses for
// every request of a client; each request runs in its own multi handle so that a cancellation can wake
// its wait at once (curl_multi_wakeup) instead of being noticed on the next poll.

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>

#include "platform/https.h"

namespace platform {
namespace {

constexpr long kHandshakeLimitMs = 10'000;
constexpr long kIdlePool = 64;
constexpr long kIdleSeconds = 60;

// libcurl's global set-up must not race with itself, and clients may be built on several threads,
// so the first caller runs it while the others wait.
void initCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
  std::string data;
  std::size_t max = 0;
  bool full = false;  // the limit was reached: the rest is not read
};

// Keeps what still fits and stops the transfer at the limit. With max 100 and 80 bytes held, a
// chunk of 50 finds room for 20: those are stored, full is set, and returning 0 instead of 50
// makes libcurl fail with CURLE_WRITE_ERROR, which Get then treats as success. A chunk that fits
// exactly does not set full. The stored size never exceeds max, so the subtraction for room cannot
// wrap.
std::size_t onData(char* ptr, std::size_t size, std::size_t n, void* user) {
  auto* body = static_cast<Body*>(user);
  std::size_t len = size * n;
  std::size_t room = body->max - body->data.size();
  if (len <= room) {
    body->data.append(ptr, len);
    return len;
  }
  body->data.append(ptr, room);
  body->full = true;
  return 0;  // ends the transfer
}

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using HeaderList = std::unique_ptr<curl_slist, ListCleanup>;

// One transfer in a multi handle of its own; the transfer leaves the handle, and the handle goes, on
// destruction. REQUIRES: the easy handle outlives this object.
class MultiTransfer {
 public:
  // When curl_multi_init fails, multi_ stays null, the destructor does nothing and Get gives up
  // after checking get().
  explicit MultiTransfer(CURL* easy) : multi_(curl_multi_init()), easy_(easy) {
    if (multi_) curl_multi_add_handle(multi_, easy_);
  }
  ~MultiTransfer() {
    if (!multi_) return;
    // The easy handle has to leave the multi handle before either of them is cleaned up.
    curl_multi_remove_handle(multi_, easy_);
    curl_multi_cleanup(multi_);
  }
  MultiTransfer(const MultiTransfer&) = delete;
  MultiTransfer& operator=(const MultiTransfer&) = delete;
  CURLM* get() const { return multi_; }

 private:
  CURLM* multi_;
  CURL* easy_;
};

// Clears the cancellation's wake-up when the request ends, on every path.
struct WakeReset {
  CancelSignal* cancel;
  ~WakeReset() {
    if (cancel) cancel->setWake({});
  }
};

class CurlClient final : public HTTPSClient {
 public:
  explicit CurlClient(std::string caFile) : caFile_(std::move(caFile)) {
    initCurl();
    share_ = curl_share_init();
    // The lock callbacks are in place before any data is shared, because requests on different
    // threads reach the same pool through share_.
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlClient::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlClient::unlock);
    // libcurl keeps this address and hands it to lock and unlock, so the client must stay where it
    // is; hence the deleted copies.
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  // Cleaning up the share can call lock and unlock, which works here because locks_ is destroyed
  // only after this body. No request may still be using the share.
  ~CurlClient() override { curl_share_cleanup(share_); }
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  std::expected<HTTPResponse, HTTPError> Get(std::string_view url, const Headers& headers, std::size_t maxBody,
                                             Clock::time_point deadline, CancelSignal* cancel) override {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The cast drops fractions, so 0.9 ms left counts as 0 and aborts. Stopping at 0 also matters
    // further down, where a CURLOPT_TIMEOUT_MS of 0 would mean no limit at all.
    if (left <= 0 || (cancel && cancel->cancelled())) return std::unexpected(HTTPError{true, "request aborted"});

    EasyHandle handle(curl_easy_init());
    if (!handle) return std::unexpected(HTTPError{false, "curl_easy_init failed"});
    CURL* easy = handle.get();
    HeaderList list;
    for (const auto& [k, v] : headers) {
      // On failure the append returns null and leaves the old list to its owner. On success it
      // returns the head, which from the second header on is the pointer already held, so release
      // must come before reset or the list would be freed while in use.
      curl_slist* longer = curl_slist_append(list.get(), (k + ": " + v).c_str());
      if (!longer) return std::unexpected(HTTPError{false, "curl_slist_append failed"});
      list.release();
      list.reset(longer);
    }
    Body body;
    body.max = maxBody;
    char errbuf[CURL_ERROR_SIZE] = {};
    // A string_view need not end in a zero byte, which libcurl expects.
    std::string urlText(url);
    curl_easy_setopt(easy, CURLOPT_URL, urlText.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_SHARE, share_);
    // Keeps libcurl from using signals for its timeouts, which would not suit a process with many
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A URL with another scheme fails instead of being fetched in the clear. Redirects are not
    // followed, as that is libcurl's default, so a 3xx status comes back as the response.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile_.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile_.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kHandshakeLimitMs);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, kIdlePool);
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kIdleSeconds);
    // Proxies come from https_proxy / HTTPS_PROXY and no_proxy, which libcurl reads itself.

    MultiTransfer transfer(easy);
    CURLM* multi = transfer.get();
    if (!multi) return std::unexpected(HTTPError{false, "curl_multi_init failed"});
    // Declared after transfer, so it is destroyed first: the wake-up is removed before the multi
    // handle it captures goes. setWake takes the same mutex that cancel holds while calling the
    // wake-up, so none can still be running by then.
    const WakeReset wakeReset{cancel};
    if (cancel) cancel->setWake([multi] { curl_multi_wakeup(multi); });
    CURLcode result = CURLE_OK;
    bool aborted = false;
    while (true) {
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      // Completion is checked before cancellation, so a transfer that has already finished keeps
      // its result even if cancel arrives at the same moment.
      if (running == 0) {
        int queued = 0;
        if (CURLMsg* msg = curl_multi_info_read(multi, &queued); msg && msg->msg == CURLMSG_DONE)
          result = msg->data.result;
        break;
      }
      if (cancel && cancel->cancelled()) {
        aborted = true;
        break;
      }
      // Sleeps until there is socket activity, a wake-up or one second passes. A wake-up sent
      // before this call still ends it at once, so a cancel arriving just after the check above is
      // not lost.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);

    if (aborted) return std::unexpected(HTTPError{true, "request cancelled"});
    // The write error was provoked by onData at the size limit, so the shortened body is a valid
    // answer. HTTP statuses such as 404 are not errors here either.
    if (result == CURLE_WRITE_ERROR && body.full) result = CURLE_OK;
    if (result != CURLE_OK) {
      // errbuf starts out zeroed, so a first byte other than zero means libcurl wrote a detailed
      // message.
      std::string text = errbuf[0] ? errbuf : curl_easy_strerror(result);
      return std::unexpected(HTTPError{result == CURLE_OPERATION_TIMEDOUT, text});
    }
    return HTTPResponse{static_cast<int>(status), std::move(body.data)};
  }

 private:
  // One mutex for each kind of shared data, picked by its enum value. The access mode is ignored,
  // so readers exclude each other too.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CurlClient*>(user)->locks_[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<CurlClient*>(user)->locks_[static_cast<std::size_t>(data)].unlock();
  }

  std::string caFile_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

}  // namespace

// The static is initialised once even when threads race here, and it holds a reference until the
// process ends.
std::shared_ptr<HTTPSClient> HTTPSClient::Shared() {
  static std::shared_ptr<HTTPSClient> client = std::make_shared<CurlClient>("");
  return client;
}

std::shared_ptr<HTTPSClient> HTTPSClient::WithCA(const std::string& caPemFile) {
  return std::make_shared<CurlClient>(caPemFile);
}

}  // namespace platform
