// The DNS-over-HTTPS client: JSON requests to the endpoints in turn, their documents, and the MX and
// address answers drawn from them.

#include "mx/dns/doh.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "mx/dns/resolver.h"
#include "mx/text/jsstr.h"
#include "platform/https.h"

namespace mx {
namespace {

using std::chrono::milliseconds;

constexpr std::size_t kMaxDoHBody = 1 << 20;
// Numbers travel through the DOM as texts behind this prefix: a decoded JSON string is valid UTF-8,
// so it can never begin with the byte 0xFF.
constexpr char kNumberMark = '\xFF';

// Builds the DOM like the library's own parser, but keeps every number as its literal text.
struct LiteralNumberSax : nlohmann::detail::json_sax_dom_parser<JSON> {
  using Base = nlohmann::detail::json_sax_dom_parser<JSON>;
  explicit LiteralNumberSax(JSON& target) : Base(target, false) {}
  bool number_integer(JSON::number_integer_t v) { return mark(std::to_string(v)); }
  bool number_unsigned(JSON::number_unsigned_t v) { return mark(std::to_string(v)); }
  bool number_float(JSON::number_float_t, const std::string& literal) { return mark(literal); }

 private:
  // The base handler takes a non-const reference, hence the named local. The number then enters
  // the tree like any other string.
  bool mark(std::string literal) {
    std::string s(1, kNumberMark);
    s += literal;
    return Base::string(s);
  }
};

bool isMarkedNumber(const JSON& v) {
  return v.is_string() && !v.get_ref<const std::string&>().empty() && v.get_ref<const std::string&>()[0] == kNumberMark;
}

bool isJSONNumberText(std::string_view s) {
  auto parsed = parseJSON(s);
  return parsed && parsed->is_number();
}

// A value that must be a number: a literal, a string holding a valid number, or null/missing.
Result<std::string> numberText(const JSON* v, const char* field) {
  if (!v || v->is_null()) return std::string();
  if (isMarkedNumber(*v)) return v->get<std::string>().substr(1);
  if (v->is_string() && isJSONNumberText(v->get<std::string>())) return v->get<std::string>();
  return fail(std::string("cannot decode ") + field + ": not a number");
}

JSON restoreNumbers(const JSON& v) {
  if (isMarkedNumber(v)) {
    auto n = parseJSON(v.get<std::string>().substr(1));
    return n ? *n : JSON();
  }
  if (v.is_array()) {
    JSON out = JSON::array();
    for (const auto& e : v) out.push_back(restoreNumbers(e));
    return out;
  }
  if (v.is_object()) {
    JSON out = JSON::object();
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = restoreNumbers(it.value());
    return out;
  }
  return v;
}

std::string dataText(const JSON* v) {
  if (!v) return "";
  if (isMarkedNumber(*v)) return v->get<std::string>().substr(1);
  if (v->is_array() || v->is_object()) return jsString(restoreNumbers(*v));
  return jsString(*v);
}

const JSON* member(const JSON& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// The value of a number literal as JSON writes it (white space around a quoted one allowed); 3.0 and 1.5e1
// are the numbers they denote.
std::optional<double> numberValue(std::string_view text) {
  text = jsTrim(text);
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be consumed, so "3x" and "" have no value while " 3 " has one.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

bool isASCIIDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isDoHSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Digits, white space, then a non-space character: data that reads like "preference host".
bool looksLikeMX(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isASCIIDigit(s[i])) ++i;
  if (i == 0) return false;
  std::size_t j = i;
  while (j < s.size() && isDoHSpace(s[j])) ++j;
  return j > i && j < s.size();
}

std::string queryEscape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    // Unsigned, because a negative char would give a negative index into the hex table. Non-ASCII
    // text is escaped byte by byte: é in UTF-8 becomes %C3%A9.
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

Result<dohJSON> decodeDoHJSON(std::string_view body) {
  // The values are copied and written out again by recursion: a peer's nesting is bounded first.
  if (!jsonDepthWithin(body)) return fail("invalid JSON document: nested too deeply");
  JSON root;
  LiteralNumberSax sax(root);
  bool ok = false;
  try {
    ok = saxParseJSON(body, sax);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (!ok || sax.is_errored()) return fail("invalid JSON document");
  dohJSON doc;
  if (root.is_null()) return doc;
  if (!root.is_object()) return fail("cannot decode the DoH answer: not an object");
  auto status = numberText(member(root, "Status"), "Status");
  if (!status) return std::unexpected(status.error());
  doc.Status = *status;
  const JSON* answer = member(root, "Answer");
  if (answer && !answer->is_null()) {
    if (!answer->is_array()) return fail("cannot decode Answer: not a list");
    for (const auto& rec : *answer) {
      dohAnswer a;
      if (rec.is_null()) {
        doc.Answer.push_back(a);
        continue;
      }
      if (!rec.is_object()) return fail("cannot decode an answer record: not an object");
      auto type = numberText(member(rec, "type"), "type");
      if (!type) return std::unexpected(type.error());
      a.Type = *type;
      a.Data = dataText(member(rec, "data"));
      doc.Answer.push_back(std::move(a));
    }
  }
  return doc;
}

DoHOutcome dohOnce(const dohJSON& doc) {
  if (doc.Status.empty()) return {"error", {}, "rcode undefined"};
  const double status = numberValue(doc.Status).value_or(-1);
  if (status == 3) return {"nxdomain", {}, ""};
  if (status == 2) return {"servfail", {}, ""};
  if (status == 0) return {"ok", doc.Answer, ""};
  return {"error", {}, "rcode " + doc.Status};
}

MXPair parseDoHMX(std::string_view data) {
  std::string_view t = jsTrim(data);
  std::size_t i = 0;
  while (i < t.size() && isASCIIDigit(t[i])) ++i;
  std::size_t j = i;
  while (j < t.size() && isDoHSpace(t[j])) ++j;
  std::size_t k = j;
  while (k < t.size() && !isDoHSpace(t[k])) ++k;
  if (i > 0 && j > i && k > j && k == t.size()) {
    return MXPair{std::strtod(std::string(t.substr(0, i)).c_str(), nullptr), std::string(t.substr(j))};
  }
  return MXPair{0, std::string(t)};
}

Result<dohJSON> Resolver::fetchDoH(const Context& ctx, std::string_view endpoint, std::string_view name,
                                   std::string_view type, milliseconds limit) {
  if (dohGet) return dohGet(ctx, endpoint, name, type);
  if (!client) return fail("no HTTPS client");
  std::string url = std::string(endpoint) + "?name=" + queryEscape(name) + "&type=" + queryEscape(type);
  // Each request in flight holds a connection: as many as the descriptor limit leaves room for. The wait
  // for a place is not part of the request's time limit.
  auto place = dohPlaces->Take(ctx);
  if (!place) return fail(std::string(kAbortError));
  Context child = ctx.WithTimeout(limit);
  platform::CancelSignal cancel;
  auto wake = child.OnCancel([&cancel] { cancel.cancel(); });
  auto resp = client->Get(url, {{"Accept", "application/dns-json"}}, kMaxDoHBody, *child.Deadline(), &cancel);
  if (!resp) {
    if (child.Done() || resp.error().aborted) return fail(std::string(kAbortError));
    return fail(resp.error().text);
  }
  if (resp->status < 200 || resp->status > 299) return fail("DoH HTTP " + std::to_string(resp->status));
  return decodeDoHJSON(resp->body);
}

DNSResult Resolver::dohMX(const Context& ctx, std::string_view domain, milliseconds limit, int attempts) {
  std::string last;
  bool lastAborted = false;
  for (int attempt = 0;; ++attempt) {
    if (attempt > attempts) {
      if (lastAborted) return failedResult("timeout", "DoH timeout");
      return failedResult("error", last.empty() ? "DoH error" : last);
    }
    if (ctx.Done()) return failedResult("error", "cancelled");
    if (dohEndpoints.empty()) {
      last = "no DoH endpoint";
      lastAborted = false;
      continue;
    }
    const std::string& endpoint = dohEndpoints[static_cast<std::size_t>(attempt) % dohEndpoints.size()];
    auto doc = fetchDoH(ctx, endpoint, domain, "MX", limit);
    if (!doc) {
      last = doc.error().message;
      lastAborted = last == kAbortError;
      continue;
    }
    DoHOutcome judged = dohOnce(*doc);
    if (judged.outcome == "nxdomain") return failedResult("nxdomain", "NXDOMAIN");
    if (judged.outcome != "ok") {
      last = judged.outcome == "servfail" ? "SERVFAIL" : judged.message;
      lastAborted = false;
      continue;
    }
    std::vector<MXPair> pairs;
    for (const auto& a : judged.answers) {
      if (numberValue(a.Type) == 15 || looksLikeMX(a.Data)) pairs.push_back(parseDoHMX(a.Data));
    }
    if (pairs.empty()) return failedResult("no-mx", "no MX records");
    return mxResult(std::move(pairs), "doh");
  }
}

std::vector<std::string> Resolver::dohA(const Context& ctx, std::string_view domain, milliseconds limit) {
  for (const auto& endpoint : dohEndpoints) {
    std::vector<std::string> ips;
    for (std::string_view type : {"A", "AAAA"}) {
      auto doc = fetchDoH(ctx, endpoint, domain, type, limit);
      if (!doc) break;
      DoHOutcome judged = dohOnce(*doc);
      if (judged.outcome != "ok") continue;
      for (const auto& a : judged.answers)
        if (!a.Data.empty() && a.Data.find(' ') == std::string::npos) ips.push_back(a.Data);
    }
    if (!ips.empty()) return ips;
  }
  return {};
}

}  // namespace mx
