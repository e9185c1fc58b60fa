/*
 * Runs the planning of an address list and whole classification runs against a scripted resolver,
 * and checks rows, order, counts, log lines and saved files. A harness builds the resolver, the
 * log collector, the optional live writer and the run; a test sets its scripts, starts the run,
 * may pause or cancel it, and waits for its end before judging results. The resolver and the log
 * are used from the run's threads, so their records sit behind mutexes. The plan tests come first
 * and need no run: they call the planner directly and compare it with hand-written groups or a
 * plain algorithm.
 */
#include "mx/run/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "mx/error_codes.h"
#include "mx/input/normalize.h"
#include "mx/text/json.h"
#include "support/dns_results.h"
#include "support/test_files.h"

namespace mx {
namespace {

using namespace std::chrono_literals;
using testing::readFile;
using testing::ScratchDir;

// What the scripted resolver does for one domain; domains without a script resolve to one private MX.
struct Script {
  // A status other than "ok" becomes a failed result, and the MX list is then ignored.
  std::string status = "ok";
  std::vector<std::string> mx = {"mx.private.test"};
  // The wait is on the run's context, so a cancel cuts it short.
  std::chrono::milliseconds latency{0};
  // Holds the call until the context is cancelled, so a test can cancel at a known point instead
  // of guessing with a sleep.
  bool blockUntilCancelled = false;
  bool throwStd = false;
  // Throws an int, which a handler for std::exception does not catch; the run needs a second path
  // for it.
  bool throwOther = false;
};

class ScriptedResolver : public DomainResolver {
 public:
  // Read by the workers without the lock, so a test must fill it before the run starts and leave
  // it alone until the run ends.
  std::map<std::string, Script> script;
  int barrier = 0;  // when set, each call waits until this many calls are in flight at once

  // Records the call under the lock, then waits with the lock released, so slow or blocked domains
  // do not hold up the others. A throwing script leaves after the in-flight count has gone down
  // again, and a cancelled context wins over the scripted answer.
  DNSResult Resolve(const Context& ctx, std::string_view domain) override {
    const Script s = script.contains(std::string(domain)) ? script.at(std::string(domain)) : Script{};
    {
      std::unique_lock lock(mu_);
      ++calls_[std::string(domain)];
      // The increment happens inside the comparison, so the peak includes this call: with two
      // calls already in flight, the third records 3.
      maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
      if (s.blockUntilCancelled) blocked_.insert(std::string(domain));
      cv_.notify_all();
      // Tests the peak, not the present count, because the peak never falls: once 10 calls have
      // met, the calls of later domains pass straight through even if fewer are in flight. The 20
      // s limit lets a run with too few workers end and fail its expectations instead of hanging.
      if (barrier > 0) cv_.wait_for(lock, 20s, [&] { return maxInFlight_ >= barrier || ctx.Done(); });
    }
    if (s.latency.count() > 0) ctx.WaitFor(s.latency);
    if (s.blockUntilCancelled) ctx.Wait();
    {
      // Leaves before the throws below, so a call that ends in an exception does not stay counted
      // as in flight.
      std::lock_guard lock(mu_);
      --inFlight_;
    }
    if (s.throwStd) throw std::runtime_error("resolver exploded");
    if (s.throwOther) throw 7;
    if (ctx.Done()) return failedResult("error", "cancelled");
    if (s.status != "ok") return failedResult(s.status, "scripted " + s.status);
    return testing::answeredMX(s.mx);
  }

  // Gives 0 for a domain that was never asked for, without adding an entry to the map.
  int calls(const std::string& domain) {
    std::lock_guard lock(mu_);
    return calls_.contains(domain) ? calls_.at(domain) : 0;
  }
  int totalCalls() {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& [d, c] : calls_) n += c;
    return n;
  }
  int maxInFlight() {
    std::lock_guard lock(mu_);
    return maxInFlight_;
  }
  // Returns once a call for the domain has been recorded as blocking. It has no time limit, so the
  // domain's script must set blockUntilCancelled and the run must reach it. Names stay in the set,
  // so a call recorded before this wait begins is not missed.
  void waitBlocked(const std::string& domain) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return blocked_.contains(domain); });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, int> calls_;
  std::set<std::string> blocked_;
  int inFlight_ = 0;
  int maxInFlight_ = 0;
};

class LogLines {
 public:
  // The callback holds a pointer to this object, which therefore has to outlive the run that logs
  // through it.
  RunLog callback() {
    return [this](std::string_view level, std::string_view message) {
      std::lock_guard lock(mu_);
      lines_.push_back(std::string(level) + " " + std::string(message));
    };
  }
  // Hands out a copy, so a test can go through the lines while the run may still be adding more.
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Takes no lock itself: lines() locks the mutex, and std::mutex may not be locked twice by one
  // thread.
  std::vector<std::string> starting(std::string_view prefix) {
    std::vector<std::string> out;
    for (auto& l : lines())
      if (l.starts_with(prefix)) out.push_back(l);
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// One custom provider matched by the host mx.acme.test. The resolver's default host,
// mx.private.test, does not match it, so unscripted domains come out as "Private/Custom Domain".
std::shared_ptr<const ClassifyOptions> acmeRules() {
  const std::vector<Provider> custom{
      Provider{textID("c-acme"), "Acme Mail", "hosting", "", std::nullopt, {}, {{"mx.acme.test", ""}}, ""}};
  return std::make_shared<ClassifyOptions>(ClassifyOptions{CompileSignatures(custom, {}, "custom"), {}});
}

// One run with the scripted resolver and, when dir is given, the real live writer in it.
struct Harness {
  std::shared_ptr<ScriptedResolver> resolver = std::make_shared<ScriptedResolver>();
  LogLines log;
  std::shared_ptr<LiveWriter> writer;
  // Declared last, so the harness drops its hold on the run before the log that the run's callback
  // points into.
  std::shared_ptr<Run> run;

  // Builds the run without starting it, so a test can still pause it or prepare its folder. With
  // no dir the writer stays null and nothing is saved live. The return type must stay void,
  // because ASSERT_TRUE returns from the function without a value.
  void make(std::vector<std::string> emails, bool dedupe, int workers, const std::string& dir = "") {
    if (!dir.empty()) {
      auto w = NewLiveWriter(dir);
      ASSERT_TRUE(w) << w.error().message;
      writer = *w;
    }
    run = NewRun(RunInput{std::move(emails), dedupe, workers, acmeRules(), resolver, writer, log.callback()});
  }
  void runToEnd(std::vector<std::string> emails, bool dedupe = true, int workers = 4, const std::string& dir = "") {
    make(std::move(emails), dedupe, workers, dir);
    run->Start();
    run->Wait();
  }
  std::vector<std::string> emails() const {
    std::vector<std::string> out;
    for (const Row& r : run->Rows()) out.push_back(r.Email.str());
    return out;
  }
};

// Text that does not parse gives a default JSON value in place of an error.
JSON runInfo(const std::string& dir) {
  auto j = parseJSON(readFile(platform::joinPath(dir, kRunInfoName)));
  return j ? *j : JSON();
}

// Reads the members without taking them, so the plan can still be worked through afterwards, and
// checks that each domain's stated size matches what the walk yields.
std::vector<std::vector<std::string>> membersOf(const plan& p) {
  std::vector<std::vector<std::string>> out;
  for (size_t i = 0; i < p.domains.size(); ++i) {
    out.emplace_back();
    p.forEachMember(i, [&](const PackedText& a) { out.back().push_back(a.str()); });
    EXPECT_EQ(out.back().size(), p.size(i));
  }
  return out;
}

TEST(RunPlan, GroupsByDomainAndDedupesOnlyAddresses) {
  const std::vector<std::string> entries = {
      " A@Example.test", "junk", "b@other.test", "a@example.test", "junk", "c@EXAMPLE.test", " <d@other.test> "};
  plan on = buildPlan(entries, true);
  EXPECT_EQ(on.invalid, (std::vector<std::string>{"junk", "junk"}));
  EXPECT_EQ(on.domains, (std::vector<std::string>{"example.test", "other.test"}));
  EXPECT_EQ(membersOf(on), (std::vector<std::vector<std::string>>{{"a@example.test", "c@example.test"},
                                                                  {"b@other.test", "d@other.test"}}));
  // Without dedupe the repeated address appears twice, in its input order among the domain's
  // members.
  plan off = buildPlan(entries, false);
  EXPECT_EQ(off.invalid.size(), 2u);
  EXPECT_EQ(membersOf(off)[0], (std::vector<std::string>{"a@example.test", "a@example.test", "c@example.test"}));
}

// The plan of a large mixed list, whatever the thread count, matches planning written the plain way.
TEST(RunPlan, LargeListsMatchThePlainAlgorithm) {
  std::vector<std::string> entries;
  for (int i = 0; i < 30000; ++i) {
    // 7919 shares no factor with 12000, so any 12000 consecutive values of i give every n once.
    // Over 30000 entries, 6000 numbers come three times and 6000 twice, with the repeats far
    // apart. The product stays below 238 million, so it fits an int.
    const int n = i * 7919 % 12000;  // repeats spread through the list
    entries.push_back((n % 3 ? "U" : "u") + std::to_string(n) + "@D" + std::to_string(n % 97) + ".test");
    // Adds 298 invalid entries, one at each multiple of 101: the same text for odd i and a
    // distinct one with a leading space for even i.
    if (i % 101 == 0) entries.push_back(i % 2 ? "not an address" : " x" + std::to_string(i));
  }
  for (bool dedupe : {true, false}) {
    plan want;
    std::set<std::string> seen;
    std::map<std::string, size_t> index;
    std::vector<std::vector<std::string>> wantMembers;
    for (const std::string& e : entries) {
      std::string a = NormalizeEmail(e);
      if (a.empty()) {
        // The plan keeps an invalid entry exactly as given, leading space included; trimming shows
        // up only in the run's rows.
        want.invalid.push_back(e);
        continue;
      }
      if (dedupe && !seen.insert(a).second) continue;
      const std::string domain = a.substr(a.rfind('@') + 1);
      // The next free index is offered before the domain is added. The first domain gets 0, and a
      // domain seen before keeps its old index because try_emplace does not overwrite.
      auto [it, added] = index.try_emplace(domain, want.domains.size());
      if (added) {
        want.domains.push_back(domain);
        wantMembers.emplace_back();
      }
      wantMembers[it->second].push_back(a);
    }
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::to_string(threads) + (dedupe ? " threads, dedupe" : " threads"));
      const plan got = buildPlan(entries, dedupe, threads);
      EXPECT_EQ(got.invalid, want.invalid);
      EXPECT_EQ(got.domains, want.domains);
      EXPECT_EQ(membersOf(got), wantMembers);
      // The same list as a shared part, only read, and a part handed over.
      const std::vector<std::string> before = entries;
      // With 30298 entries the cut falls at 10099, so many addresses have repeats on both sides of
      // it, and dedupe and domain order must carry across the two parts.
      const auto cut = static_cast<std::ptrdiff_t>(entries.size() / 3);
      const plan split =
          buildPlan({entries.begin(), entries.begin() + cut}, {entries.begin() + cut, entries.end()}, dedupe, threads);
      EXPECT_EQ(entries, before);
      EXPECT_EQ(split.invalid, want.invalid);
      EXPECT_EQ(split.domains, want.domains);
      EXPECT_EQ(membersOf(split), wantMembers);
    }
  }
}

// Workers take domains on several threads; every address comes out once, in order, and the storage of
// a chunk goes as soon as its last address is taken, also when domains straddle chunk borders.
TEST(RunPlan, TakingEveryDomainReleasesEveryChunk) {
  std::vector<std::string> entries;
  // Three full chunks and 123 addresses more make the four chunks expected below. The seven
  // domains take turns through the list, so their members do not line up with the chunk borders.
  const size_t count = plan::kChunk * 3 + 123;
  for (size_t i = 0; i < count; ++i)
    entries.push_back("u" + std::to_string(i) + "@d" + std::to_string(i % 7) + ".test");
  plan p = buildPlan(entries, true, 2);
  ASSERT_EQ(p.domains.size(), 7u);
  ASSERT_EQ(p.chunks.size(), 4u);
  // Read before the workers start, because taking the members gives the chunks' storage up.
  const auto want = membersOf(p);
  // Sized up front so that each worker appends only to the vector of a domain it has claimed; the
  // outer vector never changes and needs no lock.
  std::vector<std::vector<std::string>> got(p.domains.size());
  std::atomic<size_t> nextDomain = 0;
  {
    // The jthreads join when this block ends, so the comparisons after it see finished results.
    std::vector<std::jthread> workers;
    for (int t = 0; t < 3; ++t)
      workers.emplace_back([&] {
        // fetch_add hands each index to one worker. Each of the three also draws one index past
        // the end to stop, so the counter finishes at 10 for seven domains.
        for (size_t d; (d = nextDomain.fetch_add(1)) < p.domains.size();)
          p.takeMembers(d, [&](PackedText& a) { got[d].push_back(a.str()); });
      });
  }
  EXPECT_EQ(got, want);
  for (const auto& chunk : p.chunks) EXPECT_EQ(chunk, nullptr);
}

TEST(Run, EmptyInputStillExportsAndLogs) {
  ScratchDir tmp;
  const std::string dir = tmp.path("run");
  Harness h;
  h.runToEnd({}, true, 4, dir);
  mx::Run& r = *h.run;
  EXPECT_TRUE(r.Finished());
  EXPECT_EQ(r.Total, 0);
  EXPECT_EQ(r.DomainsTotal, 0);
  EXPECT_EQ(r.WorkerTasks(), 0);
  EXPECT_EQ(r.RowCount(), 0u);
  // The version counts batches of rows added, and an empty list adds none.
  EXPECT_EQ(r.LiveCounts().Version, 0);
  EXPECT_EQ(h.resolver->totalCalls(), 0);
  ASSERT_TRUE(r.Final);
  EXPECT_FALSE(r.FinalErr);
  EXPECT_EQ(readFile(platform::joinPath(dir, kCombinedCSVName)), CSVHeader());
  EXPECT_TRUE(testing::pathExists(platform::joinPath(dir, kSummaryCSVName)));
  EXPECT_TRUE(testing::pathExists(platform::joinPath(dir, kWorkbookName)));
  EXPECT_EQ(runInfo(dir)["status"], "complete");
  const auto lines = h.log.lines();
  // Exactly a start line and a finish line: any live save or export warning would make this fail.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "info Starting classification: 0 valid unique, 0 invalid, 0 domains to resolve.");
  EXPECT_TRUE(lines[1].starts_with("info Finished: 0 results in ")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with("s.")) << lines[1];
}

TEST(Run, OnlyInvalidEntriesMakeOneBatchAndNoWorkers) {
  ScratchDir tmp;
  const std::string dir = tmp.path("run");
  Harness h;
  h.runToEnd({"nope", "  bad entry \t", "nope"}, true, 4, dir);
  mx::Run& r = *h.run;
  EXPECT_EQ(r.WorkerTasks(), 0);
  EXPECT_EQ(h.resolver->totalCalls(), 0);
  // Dedupe is on, yet "nope" keeps both its rows; surrounding blanks are gone from the second
  // entry.
  EXPECT_EQ(h.emails(), (std::vector<std::string>{"nope", "bad entry", "nope"}));
  // Compares the shared references, so all invalid rows must point at the same class object, not
  // at equal copies.
  for (const Row& row : r.Rows()) EXPECT_EQ(row.C, InvalidEntryClass());
  const Class& c = *InvalidEntryClass();
  EXPECT_EQ(c.Classification, "Invalid Email");
  EXPECT_EQ(c.Error, "invalid-email");
  EXPECT_EQ(c.Status, "invalid");
  EXPECT_TRUE(c.Provider.empty() && c.Domain.empty() && c.AllMXJoined.empty() && !c.FromCache);
  const LiveCountsSnapshot live = r.LiveCounts();
  ASSERT_EQ(live.Counts.size(), 1u);
  EXPECT_EQ(live.Counts[0].Name, "Invalid Email");
  EXPECT_EQ(live.Counts[0].Count, 3);
  // All three invalid rows arrive as one batch, so the version moves once, not three times.
  EXPECT_EQ(live.Version, 1);
  EXPECT_EQ(r.Done, 3);
  EXPECT_EQ(h.log.lines()[0], "info Starting classification: 0 valid unique, 3 invalid, 0 domains to resolve.");
  EXPECT_EQ(readFile(platform::joinPath(dir, kCombinedCSVName)),
            CSVHeader() + CSVLine("nope", c) + CSVLine("bad entry", c) + CSVLine("nope", c));
}

TEST(Run, DedupeAndOneResolvePerDomain) {
  for (bool dedupe : {true, false}) {
    SCOPED_TRACE(dedupe ? "dedupe on" : "dedupe off");
    Harness h;
    h.runToEnd({"A@x.test", "junk", "a@x.test", "b@x.test", "junk"}, dedupe);
    mx::Run& r = *h.run;
    const std::vector<std::string> valid = dedupe ? std::vector<std::string>{"a@x.test", "b@x.test"}
                                                  : std::vector<std::string>{"a@x.test", "a@x.test", "b@x.test"};
    std::vector<std::string> expected = {"junk", "junk"};
    expected.insert(expected.end(), valid.begin(), valid.end());
    EXPECT_EQ(h.emails(), expected);
    EXPECT_EQ(h.resolver->calls("x.test"), 1);
    EXPECT_EQ(r.WorkerTasks(), 1);
    EXPECT_EQ(r.DomainsDone, 1);
    EXPECT_EQ(r.Total, static_cast<int64_t>(expected.size()));
    EXPECT_EQ(r.Done, r.Total);
    const RowSnapshot rows = r.Rows();
    // Rows 0 and 1 are the junk entries and row 2 is the first valid one, so the comparison starts
    // at 3. With dedupe on there is one row to compare, with it off there are two.
    for (size_t i = 3; i < rows.size(); ++i) EXPECT_EQ(rows[i].C, rows[2].C);  // one Class per domain
    EXPECT_EQ(rows[2].C->Classification, "Private/Custom Domain");
    EXPECT_EQ(h.log.lines()[0], "info Starting classification: " + std::to_string(valid.size()) +
                                    " valid unique, 2 invalid, 1 domains to resolve.");
  }
}

TEST(Run, WorkerCountIsCappedByDomainsAndDefaultsToTen) {
  struct Case {
    int workers;
    int domains;
    int tasks;
  };
  // 50 workers for 3 domains start 3 tasks; zero and negative counts fall back to 10, which 20
  // domains keep busy.
  for (const Case& c : {Case{50, 3, 3}, Case{0, 20, 10}, Case{-4, 20, 10}}) {
    SCOPED_TRACE(c.workers);
    Harness h;
    h.resolver->barrier = c.tasks;  // every started task must be resolving at once before any returns
    std::vector<std::string> emails;
    for (int i = 0; i < c.domains; ++i) emails.push_back("u@d" + std::to_string(i) + ".test");
    h.runToEnd(emails, true, c.workers);
    EXPECT_EQ(h.run->Workers(), c.workers > 0 ? c.workers : 10);
    EXPECT_EQ(h.run->WorkerTasks(), c.tasks);
    // The barrier proves at least this many calls ran at once, and equality proves that no further
    // task was started.
    EXPECT_EQ(h.resolver->maxInFlight(), c.tasks);
    EXPECT_EQ(h.run->RowCount(), static_cast<size_t>(c.domains));
  }
}

TEST(Run, RowsComeInvalidFirstThenWholeDomainsInInputOrder) {
  Harness h;
  std::vector<std::string> emails;
  for (int i = 0; i < 60; ++i) {
    emails.push_back("user" + std::to_string(i) + "@dom" + std::to_string(i % 7) + ".test");
    if (i % 13 == 0) emails.push_back("bad" + std::to_string(i));
  }
  // Latencies of 0, 5 and 10 ms make the domains finish out of their input order, so rows kept
  // together cannot be an accident of timing.
  for (int d = 0; d < 7; ++d)
    h.resolver->script["dom" + std::to_string(d) + ".test"].latency = std::chrono::milliseconds(d % 3 * 5);
  h.runToEnd(emails, true, 3);
  const RowSnapshot rows = h.run->Rows();
  ASSERT_EQ(rows.size(), emails.size());
  size_t i = 0;
  // Entries are bad at i = 0, 13, 26, 39 and 52, so the k-th invalid row is "bad" followed by 13k,
  // and five come before the first valid row.
  for (; i < rows.size() && rows[i].C == InvalidEntryClass(); ++i)
    EXPECT_EQ(rows[i].Email, "bad" + std::to_string(i * 13));
  EXPECT_EQ(i, 5u);
  std::set<std::string> seen;
  while (i < rows.size()) {
    const std::string domain = rows[i].C->Domain.str();
    // A domain whose rows came in two stretches would be met a second time here, and the insert
    // would fail.
    EXPECT_TRUE(seen.insert(domain).second) << domain << " is split";
    std::vector<std::string> got, want;
    for (; i < rows.size() && rows[i].C->Domain == domain; ++i) got.push_back(rows[i].Email.str());
    for (const auto& e : emails)
      if (e.ends_with("@" + domain)) want.push_back(e);
    EXPECT_EQ(got, want);
  }
  EXPECT_EQ(seen.size(), 7u);
}

TEST(Run, PauseThenCancelEndsWithoutTakingADomain) {
  ScratchDir tmp;
  const std::string dir = tmp.path("run");
  Harness h;
  h.make({"a@one.test", "b@two.test", "junk"}, true, 2, dir);
  // Pausing before the start leaves no moment in which a worker could take a domain, which makes
  // the zero resolver calls below certain.
  h.run->Pause();
  EXPECT_TRUE(h.run->Paused());
  h.run->Start();
  h.run->Cancel();
  h.run->Wait();
  // A cancel also lifts the pause; workers held by it could otherwise never end.
  EXPECT_FALSE(h.run->Paused());
  EXPECT_TRUE(h.run->Cancelled());
  EXPECT_EQ(h.resolver->totalCalls(), 0);
  EXPECT_EQ(h.emails(), std::vector<std::string>{"junk"});  // the invalid batch was queued before the workers
  EXPECT_EQ(h.run->Done, 1);
  JSON info = runInfo(dir);
  EXPECT_EQ(info["status"], "cancelled");
  EXPECT_EQ(info["cancelled"], true);
  EXPECT_TRUE(h.log.lines().back().starts_with("info Cancelled: 1 results in ")) << h.log.lines().back();
}

TEST(Run, ResumeAfterPauseCompletes) {
  Harness h;
  h.make({"a@one.test", "b@two.test"}, true, 2);
  h.run->Pause();
  h.run->Start();
  h.run->Resume();
  h.run->Wait();
  EXPECT_FALSE(h.run->Cancelled());
  EXPECT_EQ(h.run->RowCount(), 2u);
  EXPECT_TRUE(h.log.lines().back().starts_with("info Finished: 2 results in "));
}

TEST(Run, CancelWhileResolvingLeavesThatDomainOut) {
  ScratchDir tmp;
  const std::string dir = tmp.path("run");
  Harness h;
  h.resolver->script["slow.test"].blockUntilCancelled = true;
  // One worker takes the domains in order of first appearance: fast.test with both its addresses,
  // then slow.test, then late.test. When slow.test blocks, fast.test has already been resolved.
  h.make({"a@fast.test", "b@slow.test", "c@slow.test", "d@late.test", "e@fast.test"}, true, 1, dir);
  h.run->Start();
  h.resolver->waitBlocked("slow.test");
  h.run->Cancel();
  h.run->Wait();
  mx::Run& r = *h.run;
  EXPECT_EQ(h.emails(), (std::vector<std::string>{"a@fast.test", "e@fast.test"}));
  EXPECT_EQ(h.resolver->calls("late.test"), 0);
  EXPECT_EQ(r.Done, 2);
  // Total still counts all five addresses after a cancel; Done counts the two that got rows.
  EXPECT_EQ(r.Total, 5);
  EXPECT_EQ(r.DomainsDone, 1);
  const LiveCountsSnapshot live = r.LiveCounts();
  ASSERT_EQ(live.Counts.size(), 1u);
  EXPECT_EQ(live.Counts[0].Count, 2);
  const std::string combined = readFile(platform::joinPath(dir, kCombinedCSVName));
  EXPECT_EQ(combined.find("slow.test"), std::string::npos);
  EXPECT_NE(combined.find("a@fast.test"), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(testing::u8path(h.writer->ProvidersDir)))
    EXPECT_EQ(readFile(testing::utf8(entry.path())).find("slow.test"), std::string::npos);
  EXPECT_EQ(runInfo(dir)["status"], "cancelled");
  EXPECT_EQ(runInfo(dir)["count"], 2);
}

TEST(Run, AFailureInsideOneDomainGivesDnsErrorRows) {
  ScratchDir tmp;
  const std::string dir = tmp.path("run");
  Harness h;
  h.resolver->script["boom.test"].throwStd = true;
  h.resolver->script["odd.test"].throwOther = true;
  h.resolver->script["acme.test"].mx = {"mx.acme.test"};
  // A single worker keeps the domains in input order, which fixes the order of the two error lines
  // checked below.
  h.runToEnd({"a@boom.test", "b@acme.test", "c@boom.test", "d@odd.test"}, true, 1, dir);
  mx::Run& r = *h.run;
  // Counted per failed domain: boom.test has two addresses but adds one.
  EXPECT_EQ(r.Panics, 2);
  EXPECT_EQ(r.Done, 4);
  std::map<std::string, ClassRef> byEmail;
  for (const Row& row : r.Rows()) byEmail[row.Email.str()] = row.C;
  ASSERT_EQ(byEmail.size(), 4u);
  for (const char* e : {"a@boom.test", "c@boom.test", "d@odd.test"}) {
    const Class& c = *byEmail[e];
    EXPECT_EQ(c.Classification, "DNS Error") << e;
    EXPECT_EQ(c.Provider, "DNS Error");
    EXPECT_EQ(c.Error, kTaskFailed);
    EXPECT_EQ(c.Status, "error");
    EXPECT_TRUE(c.PrimaryMX.empty() && c.Category.empty() && c.MatchSource.empty());
  }
  EXPECT_EQ(byEmail["a@boom.test"]->Domain, "boom.test");
  // Both addresses of the failed domain share one class object, as they do for a domain that
  // resolved.
  EXPECT_EQ(byEmail["a@boom.test"], byEmail["c@boom.test"]);
  EXPECT_EQ(byEmail["b@acme.test"]->Provider, "Acme Mail");
  // A standard exception contributes its own text; the thrown int has none, so the message says
  // "unknown failure".
  EXPECT_EQ(h.log.starting("error "), (std::vector<std::string>{"error TW-E902 panic on a domain: resolver exploded\n",
                                                                "error TW-E902 panic on a domain: unknown failure\n"}));
  EXPECT_NE(readFile(platform::joinPath(h.writer->ProvidersDir, "DNS_Error.txt")).find("a@boom.test\n"),
            std::string::npos);
}

TEST(Run, OnlyTheFirstLiveSaveErrorIsKept) {
  ScratchDir tmp;
  const std::string dir = tmp.path("run");
  Harness h;
  // Uses make and not runToEnd, because the obstacle has to be in place after the writer exists
  // and before the first row is saved.
  h.make({"a@one.test", "b@two.test", "c@three.test"}, true, 1, dir);
  // A folder where the private group's text file belongs: every batch of that group fails to open it.
  std::filesystem::create_directories(
      testing::u8path(platform::joinPath(h.writer->ProvidersDir, "Private_Custom_Domain.txt")));
  h.run->Start();
  h.run->Wait();
  mx::Run& r = *h.run;
  EXPECT_EQ(r.RowCount(), 3u);  // live saving errors never stop the run
  const auto warnings = h.log.starting("warn Live save error: ");
  // Three domains bring three failing batches, but only the first is logged and kept.
  ASSERT_EQ(warnings.size(), 1u);
  ASSERT_TRUE(r.WriteErr());
  EXPECT_EQ(warnings[0], "warn Live save error: " + r.WriteErr()->message);
  EXPECT_TRUE(r.FinalErr);  // the final export cannot replace the folder either
  EXPECT_EQ(h.log.starting("warn Final export error: ").size(), 1u);
  // The run went on to its end, but its files are not whole: its status says so.
  EXPECT_EQ(runInfo(dir)["status"], "failed");
  // The status file carries the live saving error, the earlier of the two failures.
  EXPECT_EQ(runInfo(dir)["error"], r.WriteErr()->message);
}

TEST(Run, LiveCountsKeepFirstAppearanceOnTies) {
  Harness h;
  h.resolver->script["nx.test"].status = "nxdomain";
  h.resolver->script["slow.test"].status = "timeout";
  h.runToEnd({"a@nx.test", "b@private.test", "c@slow.test", "d@nx.test", "e@slow.test", "bad"}, true, 1);
  const LiveCountsSnapshot live = h.run->LiveCounts();
  std::vector<std::pair<std::string, int64_t>> got;
  for (const Count& c : live.Counts) {
    got.emplace_back(c.Name, c.Count);
    EXPECT_EQ(c.Pct, 0);
  }
  // Higher counts come first, and equal counts keep the order in which their groups first
  // appeared. The invalid batch came before the others but has one row, so it ranks third, ahead
  // of the private group that also has one.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{
                     {"NXDOMAIN", 2}, {"Timeout", 2}, {"Invalid Email", 1}, {"Private/Custom Domain", 1}}));
  // Four batches: the invalid entry, then nx.test, private.test and slow.test.
  EXPECT_EQ(live.Version, 4);
  // The six rows have indexes 0 to 5, so 6 is one past the end and gives no row.
  EXPECT_FALSE(h.run->RowAt(6));
  ASSERT_TRUE(h.run->RowAt(0));
  EXPECT_EQ(h.run->RowAt(0)->Email, "bad");
}

// An earlier run read back shows as the run that wrote it: the same rows in order and the same live counts.
TEST(Run, AnEndedRunOfRowsReadsAsTheRunThatMadeThem) {
  Harness h;
  h.resolver->script["nx.test"].status = "nxdomain";
  h.runToEnd({"a@nx.test", "b@private.test", "bad", "d@nx.test"}, true, 1);
  const RowSnapshot made = h.run->Rows();
  // Built from a copy of the rows, whose class references are shared with the first run, so the
  // identity check below can hold.
  const std::shared_ptr<mx::Run> ended = EndedRun(std::vector<Row>(made.begin(), made.end()));
  EXPECT_TRUE(ended->Finished());
  EXPECT_TRUE(ended->WaitFor(0ms));
  EXPECT_FALSE(ended->Cancelled());
  // No export takes place for rows read back, so there is no final result to offer.
  EXPECT_EQ(ended->Final, nullptr);
  EXPECT_EQ(ended->Total.load(), 4);
  EXPECT_EQ(ended->Done.load(), 4);
  ASSERT_EQ(ended->RowCount(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ended->RowAt(i)->Email.str(), made[i].Email.str());
    EXPECT_EQ(ended->RowAt(i)->C, made[i].C);
  }
  // Leaves the version and the percentages out and compares names, numbers and their order.
  auto counts = [](const mx::Run& r) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (const Count& c : r.LiveCounts().Counts) out.emplace_back(c.Name, c.Count);
    return out;
  };
  EXPECT_EQ(counts(*ended), counts(*h.run));
  EXPECT_EQ(EndedRun({})->RowCount(), 0u);
}

// Readers poll while the workers and the writer go on; every snapshot must be a prefix of the final list.
TEST(Run, ReadersSeeConsistentPrefixesDuringARun) {
  ScratchDir tmp;
  Harness h;
  std::vector<std::string> emails;
  for (int i = 0; i < 3000; ++i) emails.push_back("u" + std::to_string(i) + "@d" + std::to_string(i % 300) + ".test");
  // Every seventh domain, 43 of the 300, is slowed by 1 ms so that batches of different workers
  // interleave.
  for (int d = 0; d < 300; d += 7) h.resolver->script["d" + std::to_string(d) + ".test"].latency = 1ms;
  h.make(emails, true, 8, tmp.path("run"));
  std::vector<RowSnapshot> taken;
  h.run->Start();
  std::thread reader([&] {
    while (!h.run->Finished()) {
      // The snapshot has to be taken before the count. Rows are only added, so a later count can
      // be equal or larger; in the other order a batch arriving in between would break the
      // expectation.
      RowSnapshot s = h.run->Rows();
      const size_t n = h.run->RowCount();
      EXPECT_GE(n, s.size());
      if (n > 0) {
        // A row must be readable as soon as the count includes it.
        EXPECT_TRUE(h.run->RowAt(n - 1));
      }
      h.run->LiveCounts();
      // Keeps the first 50 snapshots at most, which bounds the comparison after the run while the
      // polling itself goes on.
      if (taken.size() < 50) taken.push_back(std::move(s));
      std::this_thread::yield();
    }
  });
  h.run->Wait();
  // The reader owns the list of snapshots until it is joined; reading it earlier would be a data
  // race.
  reader.join();
  const RowSnapshot all = h.run->Rows();
  ASSERT_EQ(all.size(), 3000u);
  for (const RowSnapshot& s : taken)
    for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i].Email, all[i].Email);
  // The live counts and the final summary are separate tallies, and both must account for all 3000
  // rows.
  int64_t counted = 0;
  for (const Count& c : h.run->LiveCounts().Counts) counted += c.Count;
  EXPECT_EQ(counted, 3000);
  EXPECT_EQ(h.run->Final->Summary.Total, 3000);
}

}  // namespace
}  // namespace mx
