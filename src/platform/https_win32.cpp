// HTTPS GET on WinHTTP (synchronous calls). A cancellation closes the request handle, which ends a
// blocked call at once. Proxy settings come from the environment (https_proxy, HTTPS_PROXY, no_proxy).

#include <windows.h>
// windows.h first.
#include <winhttp.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/https.h"
#include "platform/winhandles.h"
#include "platform/wintext.h"

namespace platform {
namespace {

constexpr int kHandshakeLimitMs = 10'000;

// The first call returns the size with the closing zero, the second the length without it: for
// "abc" 4, then 3, and resize drops the extra character. A variable that is unset and one that is
// empty both give an empty string.
std::wstring envVar(const wchar_t* name) {
  DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring v(n, L'\0');
  n = ::GetEnvironmentVariableW(name, v.data(), n);
  v.resize(n);
  return v;
}

std::string lastErrorText(const char* op) {
  // Read before the strings are built, since other calls could overwrite the thread's last error.
  DWORD err = ::GetLastError();
  return std::string(op) + ": " + systemErrorText(err);
}

struct WinHTTPHandleTraits {
  using Handle = HINTERNET;
  // The WinHTTP calls that open a handle return null on failure.
  static Handle invalid() { return nullptr; }
  static void close(Handle h) { ::WinHttpCloseHandle(h); }
};
// A WinHTTP session or connection handle, closed when it goes.
using WinHTTPHandle = UniqueHandle<WinHTTPHandleTraits>;

// A request handle that a cancellation may close from another thread to end a blocked call; closed
// exactly once, at the latest when the object goes.
class RequestHandle {
 public:
  explicit RequestHandle(HINTERNET h) : h_(h) {}
  ~RequestHandle() { close(); }
  RequestHandle(const RequestHandle&) = delete;
  RequestHandle& operator=(const RequestHandle&) = delete;

  HINTERNET get() const { return h_; }
  // Both a cancelling thread and the destructor may come here; the mutex and closed_ let only the
  // first one close the handle. h_ keeps its old value, so get() does not show whether the handle
  // has been closed.
  void close() {
    std::lock_guard lock(mu_);
    if (h_ && !closed_) ::WinHttpCloseHandle(h_);
    closed_ = true;
  }

 private:
  std::mutex mu_;
  HINTERNET h_;
  bool closed_ = false;  // guarded by mu_
};

// Clears the cancellation's wake-up when the request ends, on every path.
struct WakeReset {
  CancelSignal* cancel;
  ~WakeReset() {
    if (cancel) cancel->setWake({});
  }
};

// "<op>: <WinHTTP's or the system's text for err>", or the code when neither has a text.
std::string winHTTPErrorText(const char* op, DWORD err) {
  std::string text = moduleErrorText(L"winhttp.dll", err);
  return std::string(op) + ": " + (text.empty() ? "error " + std::to_string(err) : text);
}

class WinHTTPClient final : public HTTPSClient {
 public:
  // Reads the environment once, so later changes do not affect this client. The session made here
  // is shared by its requests and carries WinHTTP's pool of connections.
  explicit WinHTTPClient(std::string caFile) : caFile_(std::move(caFile)) {
    std::wstring proxy = envVar(L"https_proxy");
    if (proxy.empty()) proxy = envVar(L"HTTPS_PROXY");
    std::wstring bypass = envVar(L"no_proxy");
    if (bypass.empty()) bypass = envVar(L"NO_PROXY");
    // no_proxy separates its entries with commas, WinHTTP with semicolons: "one,two" becomes
    // "one;two".
    for (auto& c : bypass)
      if (c == L',') c = L';';
    if (proxy.starts_with(L"http://")) proxy = proxy.substr(7);
    if (!proxy.empty()) {
      session_.reset(::WinHttpOpen(L"Tarnwick", WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                   bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : bypass.c_str(), 0));
    } else {
      // Without a proxy variable the connection is direct; proxy settings stored in the system are
      // not consulted.
      session_.reset(
          ::WinHttpOpen(L"Tarnwick", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    }
  }
  WinHTTPClient(const WinHTTPClient&) = delete;
  WinHTTPClient& operator=(const WinHTTPClient&) = delete;

  std::expected<HTTPResponse, HTTPError> Get(std::string_view url, const Headers& headers, std::size_t maxBody,
                                             Clock::time_point deadline, CancelSignal* cancel) override {
    // The constructor cannot report a failed WinHttpOpen, so it shows up here, in each request.
    if (!session_) return std::unexpected(HTTPError{false, lastErrorText("WinHttpOpen")});
    if (!caFile_.empty())
      return std::unexpected(HTTPError{false, "a private CA file is not supported by this HTTPS client"});
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || (cancel && cancel->cancelled())) return std::unexpected(HTTPError{true, "request aborted"});
    // WinHttpSetTimeouts takes int values, so longer times are capped at the largest int. The
    // connect step gets the smaller of this and the handshake limit: 3,000 ms left gives 3,000,
    // 60,000 ms gives 10,000.
    int limit = left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);

    std::wstring wurl = widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer asks WinHttpCrackUrl to point into wurl instead of
    // copying. The parts have no closing zero, so the strings below are built from pointer and
    // length while wurl is alive.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wurl.c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS)
      return std::unexpected(HTTPError{false, "unsupported URL: " + std::string(url)});
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The extra part is the query with its question mark: "/items?a=1" arrives as "/items" and
    // "?a=1" and is joined again for the request.
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);

    WinHTTPHandle connect(::WinHttpConnect(session_.get(), host.c_str(), parts.nPort, 0));
    if (!connect) return std::unexpected(HTTPError{false, lastErrorText("WinHttpConnect")});
    // WINHTTP_FLAG_SECURE turns on TLS; WinHTTP then checks the certificate by default, and no
    // option here relaxes that.
    RequestHandle requestHandle(::WinHttpOpenRequest(connect.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                                     WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    HINTERNET request = requestHandle.get();
    if (!request) return std::unexpected(HTTPError{false, lastErrorText("WinHttpOpenRequest")});
    ::WinHttpSetTimeouts(request, limit, std::min(limit, kHandshakeLimitMs), limit, limit);

    // Declared after requestHandle, so it is destroyed first and the callback cannot outlive the
    // object it refers to. Its setWake waits on the signal's mutex for a cancel that is just
    // closing the handle.
    const WakeReset wakeReset{cancel};
    // If cancel came after the check at the top, setWake runs the callback at once and the send
    // below fails on the closed handle.
    if (cancel) cancel->setWake([&requestHandle] { requestHandle.close(); });

    std::wstring headerText;
    // Each header ends in a line break, and the length of -1 passed to the send tells WinHTTP to
    // measure the text itself.
    for (const auto& [k, v] : headers) headerText += widen(k) + L": " + widen(v) + L"\r\n";
    std::expected<HTTPResponse, HTTPError> out = std::unexpected(HTTPError{false, ""});
    HTTPResponse resp;
    bool ok =
        ::WinHttpSendRequest(request, headerText.c_str(), static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
        ::WinHttpReceiveResponse(request, nullptr);
    const char* failedOp = "WinHttpSendRequest";
    if (ok) {
      DWORD status = 0, size = sizeof status;
      ::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
      resp.status = static_cast<int>(status);
      char buf[16384];
      // Never asks for more than is still allowed: with maxBody 20,000 the first read wants up to
      // 16,384 bytes, and after a full one the next wants 3,616. A maxBody of 0 reads nothing, and
      // a read of 0 bytes marks the end of the body.
      while (resp.body.size() < maxBody) {
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof buf, maxBody - resp.body.size()));
        DWORD got = 0;
        if (!::WinHttpReadData(request, buf, want, &got)) {
          ok = false;
          failedOp = "WinHttpReadData";
          break;
        }
        if (got == 0) break;
        resp.body.append(buf, got);
      }
    }
    // Taken straight after the failed call, before cancelled() or the error text can change it.
    DWORD err = ok ? 0 : ::GetLastError();
    if (ok) return resp;
    // A handle closed by cancel may surface as a cancelled operation or an invalid handle,
    // depending on when the close hits; asking the signal as well covers other codes. A response
    // read in full before that is still returned as a success.
    bool aborted = err == ERROR_WINHTTP_TIMEOUT || err == ERROR_WINHTTP_OPERATION_CANCELLED ||
                   err == ERROR_INVALID_HANDLE || (cancel && cancel->cancelled());
    return std::unexpected(HTTPError{aborted, winHTTPErrorText(failedOp, err)});
  }

 private:
  std::string caFile_;
  WinHTTPHandle session_;
};

}  // namespace

std::shared_ptr<HTTPSClient> HTTPSClient::Shared() {
  static std::shared_ptr<HTTPSClient> client = std::make_shared<WinHTTPClient>("");
  return client;
}

std::shared_ptr<HTTPSClient> HTTPSClient::WithCA(const std::string& caPemFile) {
  // Creating the client succeeds even with a CA file; the refusal comes from Get, before it opens
  // a connection.
  return std::make_shared<WinHTTPClient>(caPemFile);
}

}  // namespace platform
