/*
 * Pins down the DNS wire codec without sockets: the bytes of a query, the reading of compressed
 * names, the parsing of whole messages and the text form of IP addresses. Input is either a
 * literal byte array, where one offset or damaged byte matters, or a message from PacketBuilder.
 * The name errors seen with readName return from parseResponse when the question is damaged, while
 * damage among the answers costs just the records it touches. parseReply goes one step further
 * than parseResponse and compares the question with the query that was sent. Each test builds its
 * own input, so their order does not matter.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dns_packet_builder.h"
#include "mx/dns/dnswire.h"
#include "mx/dns/ipaddr.h"

namespace mx {
namespace {

using test::PacketBuilder;
using Bytes = std::vector<std::uint8_t>;

TEST(BuildQuery, WritesTheQueryByteForByte) {
  auto q = buildQuery("Mx.Example.", kTypeMX);
  ASSERT_TRUE(q);
  // The ID differs from call to call, so its two bytes are copied from the result and the
  // comparison really covers what follows them.
  Bytes expected = {
      q->msg[0], q->msg[1],                                                        // random ID
      0x01,      0x00,                                                             // RD only
      0x00,      0x01,      0x00, 0x00, 0x00, 0x00, 0x00, 0x01,                    // QD 1, AN 0, NS 0, AR 1
      2,         'M',       'x',  7,    'E',  'x',  'a',  'm',  'p', 'l', 'e', 0,  // name as given, no case folding
      0x00,      0x0F,      0x00, 0x01,                                            // MX, IN
      0x00,      0x00,      0x29, 0x04, 0xD0,                                      // OPT at the root, 1232 bytes
      0x00,      0x00,      0x00, 0x00, 0x00, 0x00,                                // TTL 0, RDLENGTH 0
  };
  EXPECT_EQ(q->msg, expected);
  EXPECT_EQ(q->id, (q->msg[0] << 8) | q->msg[1]);
  // The 27 fixed bytes are the header (12), type and class (4) and the OPT record (11). The name
  // adds 12: 1+2 for Mx, 1+7 for Example and the closing zero. The trailing dot of the input adds
  // nothing.
  EXPECT_EQ(q->msg.size(), 27u + 12u);
}

TEST(BuildQuery, RootAndTrailingDot) {
  auto root = buildQuery("", kTypeA);
  ASSERT_TRUE(root);
  // The root is a lone zero byte, hence 27 + 1, and it sits at offset 12, right behind the header.
  EXPECT_EQ(root->msg.size(), 28u);
  EXPECT_EQ(root->msg[12], 0);

  auto withDot = buildQuery("a.b.", kTypeA);
  auto without = buildQuery("a.b", kTypeA);
  ASSERT_TRUE(withDot && without);
  // The two queries have separate IDs, so the comparison starts after them.
  EXPECT_TRUE(std::equal(withDot->msg.begin() + 2, withDot->msg.end(), without->msg.begin() + 2, without->msg.end()));
}

TEST(BuildQuery, RefusesBadLabels) {
  // The top two bits of a length byte mark a pointer, which leaves six bits for the length: 63 is
  // the longest label.
  std::string label63(63, 'a'), label64(64, 'a');
  EXPECT_TRUE(buildQuery(label63 + ".com", kTypeMX));
  // One trailing dot is fine, but a second leaves an empty label, as do a leading dot and two dots
  // in a row. Written out, an empty label would be a zero byte and end the name early.
  for (std::string bad :
       {label64 + ".com", std::string("a.b.."), std::string(".a.b"), std::string("a..b"), std::string(".")}) {
    if (bad == ".") continue;  // a single dot is the root
    auto q = buildQuery(bad, kTypeMX);
    ASSERT_FALSE(q) << bad;
    EXPECT_EQ(q.error(), (dnsError{"EBADNAME", "bad name"})) << bad;
    EXPECT_EQ(q.error().Error(), "bad name");
  }
}

TEST(BuildQuery, IDsDiffer) {
  int same = 0;
  auto first = buildQuery("a", kTypeA)->id;
  // An ID has 16 bits and may repeat by chance, so the test fails only if all 20 equal the first.
  for (int i = 0; i < 20; ++i) same += buildQuery("a", kTypeA)->id == first;
  EXPECT_LT(same, 20);
}

TEST(WireError, MessageElseCode) {
  EXPECT_EQ((dnsError{"ETIMEOUT", "DNS timeout"}).Error(), "DNS timeout");
  EXPECT_EQ((dnsError{"ENODATA", ""}).Error(), "ENODATA");
}

TEST(ReadName, FollowsPointersAndReturnsTheOffsetAfterTheFirst) {
  Bytes msg = {
      3,    'c', 'o', 'm',  0,                 // 0: com
      4,    'm', 'a', 'i',  'l',  0xC0, 0x00,  // 5: mail -> com
      2,    'm', 'x', 0xC0, 0x05,              // 12: mx -> mail.com
      0xFF,                                    // 17: trailing garbage
  };
  // Reads mx at 12, jumps from 15 to mail at 5, then from 10 to com at 0. The next offset is 17,
  // just behind the first pointer, because the message continues there and not where the last jump
  // ended.
  auto n = readName(msg, 12);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->name, "mx.mail.com");
  EXPECT_EQ(n->next, 17u);
  auto plain = readName(msg, 0);
  ASSERT_TRUE(plain);
  // Without a pointer the name ends behind its zero byte: 1 + 3 + 1 = 5.
  EXPECT_EQ(plain->next, 5u);
  auto root = readName(Bytes{0}, 0);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, "");
  EXPECT_EQ(root->next, 1u);
}

TEST(ReadName, MalformedNames) {
  struct Case {
    const char* what;
    Bytes msg;
    std::size_t offset;
    // nullptr when the name must read without an error.
    const char* error;
  };
  // A length byte counts as a pointer only with both top bits set, so 0xBF is taken as a label of
  // 191 bytes. A pointer beyond the message fails like a start offset beyond it. Pointing forward
  // is accepted as long as the name comes to an end.
  std::vector<Case> cases = {
      {"offset at the end", {3, 'c', 'o', 'm', 0}, 5, "short name"},
      {"no terminating zero", {3, 'c', 'o', 'm'}, 0, "short name"},
      {"label runs past the end", {5, 'c', 'o', 'm'}, 0, "short label"},
      {"label of 191 bytes with 2 present", {0xBF, 'a', 'b'}, 0, "short label"},
      {"pointer missing its second byte", {1, 'a', 0xC0}, 0, "short pointer"},
      {"pointer to itself", {0xC0, 0x00}, 0, "name loop"},
      {"two pointers to each other", {0xC0, 0x02, 0xC0, 0x00}, 0, "name loop"},
      {"pointer past the end", {0xC0, 0x10}, 0, "short name"},
      {"forward pointer", {0xC0, 0x02, 1, 'z', 0}, 0, nullptr},
  };
  for (const auto& c : cases) {
    auto n = readName(c.msg, c.offset);
    if (c.error == nullptr) {
      EXPECT_TRUE(n) << c.what;
      continue;
    }
    ASSERT_FALSE(n) << c.what;
    EXPECT_EQ(n.error().Error(), c.error) << c.what;
  }
}

TEST(ReadName, AtMostSixtyThreeLabels) {
  auto labels = [](int count) {
    Bytes msg;
    for (int i = 0; i < count; ++i) msg.insert(msg.end(), {1, 'x'});
    msg.push_back(0);
    return msg;
  };
  auto ok = readName(labels(63), 0);
  ASSERT_TRUE(ok);
  // 63 letters and the 62 dots between them make 125 characters.
  EXPECT_EQ(ok->name.size(), 63u * 2 - 1);
  // The 64th label gives the same error as a circular pointer, although nothing here points
  // anywhere.
  auto tooMany = readName(labels(64), 0);
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().Error(), "name loop");
}

TEST(ReadName, NoLongerThanANameMayBe) {
  // 4 labels of 63 bytes: 256 bytes on the wire, one too many; with one byte less the name reads.
  auto name = [](size_t lastLabel) {
    Bytes msg;
    for (size_t len : {size_t{63}, size_t{63}, size_t{63}, lastLabel}) {
      msg.push_back(static_cast<std::uint8_t>(len));
      msg.insert(msg.end(), len, 'a');
    }
    msg.push_back(0);
    return msg;
  };
  ASSERT_TRUE(readName(name(61), 0));
  // As text, 3 * 63 + 61 letters and 3 dots are 253 characters; on the wire, 4 length bytes and
  // the closing zero make it 255. A last label of 62 gives 256 and is refused.
  EXPECT_EQ(readName(name(61), 0)->name.size(), 253u);
  EXPECT_EQ(readName(name(62), 0).error().Error(), "long name");
  // Pointers cannot stretch a name past it either: each label points back to the one before.
  Bytes chain = {60};
  chain.insert(chain.end(), 60, 'b');
  chain.push_back(0);
  size_t last = 0;
  for (int i = 0; i < 5; ++i) {
    // The offset has to fit the pointer's low byte, as the high byte is fixed at 0xC0. The first
    // name takes 62 bytes and each later one 63, so the targets are 0, 62, 125, 188 and 251; one
    // more round would overflow.
    const auto prev = static_cast<std::uint8_t>(last);
    last = chain.size();
    chain.push_back(60);
    chain.insert(chain.end(), 60, 'c');
    chain.insert(chain.end(), {0xC0, prev});
  }
  // The last name gathers six labels of 60, or 6 * 61 + 1 = 367 bytes. That is far below 64
  // labels, so the length limit has to catch it.
  EXPECT_EQ(readName(chain, last).error().Error(), "long name");
}

TEST(ParseResponse, ThousandsOfRecordsAreCutAtTheLimit) {
  PacketBuilder b;
  b.header(0x77, 0, 1, 3000).question("many.test", kTypeMX);
  for (int i = 0; i < 3000; ++i) b.mx("many.test", static_cast<std::uint16_t>(i), "mx.many.test");
  auto parsed = parseResponse(b.build(), 0x77, kTypeMX);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->mx.size(), kMaxAnswerRecords);
  // Preferences count up from 0 in message order, so this shows that the first records are kept
  // and the rest dropped.
  EXPECT_EQ(parsed->mx.back().Pref, kMaxAnswerRecords - 1);
}

TEST(ParseResponse, HeaderChecks) {
  // One byte less than the 12-byte header.
  EXPECT_EQ(parseResponse(Bytes(11, 0), 0, kTypeMX).error().Error(), "short response");
  auto wrongID = PacketBuilder().header(0x1235).question("a.b", kTypeMX).build();
  EXPECT_EQ(parseResponse(wrongID, 0x1234, kTypeMX).error().Error(), "mismatched response");
  // The last argument clears QR, which makes this a query; it is refused even though its ID
  // matches.
  auto notResponse = PacketBuilder().header(0x1234, 0, 1, 0, false, false).question("a.b", kTypeMX).build();
  EXPECT_EQ(parseResponse(notResponse, 0x1234, kTypeMX).error().Error(), "mismatched response");

  auto truncated = PacketBuilder().header(0x1234, 0, 1, 0, true).question("a.b", kTypeMX).build();
  auto tc = parseResponse(truncated, 0x1234, kTypeMX);
  ASSERT_TRUE(tc);
  // Truncation is not an error of the parser: it sets a flag, and the caller decides whether to
  // ask again.
  EXPECT_TRUE(tc->tc);

  // Extended rcodes are not combined in: only the low four bits count.
  auto servfail = PacketBuilder().header(0x1234, 2, 0).build();
  // The message is a bare header with no question, and parseResponse accepts that.
  EXPECT_EQ(parseResponse(servfail, 0x1234, kTypeMX)->rcode, 2);
}

TEST(ParseReply, TheQuestionMustBeTheOneAsked) {
  auto q = buildQuery("Mail.Example.test.", kTypeMX);
  ASSERT_TRUE(q);
  // Repeats the same question qd times and adds one matching MX record, so a case differs from a
  // good reply in its question section alone.
  auto reply = [&](std::uint16_t qd, std::string_view name, std::uint16_t type) {
    PacketBuilder b;
    b.header(q->id, 0, qd, 1);
    for (std::uint16_t i = 0; i < qd; ++i) b.question(name, type);
    return b.mx(name, 10, "mx.example.test").build();
  };
  auto same = parseReply(reply(1, "mail.EXAMPLE.test", kTypeMX), *q);
  ASSERT_TRUE(same) << "the name's letter case may differ";
  EXPECT_EQ(same->mx.size(), 1u);
  struct Case {
    const char* what;
    Bytes msg;
  };
  // The question count must be exactly one: two copies of the right question are refused just like
  // none.
  const Case mismatched[] = {
      {"another name", reply(1, "other.example.test", kTypeMX)},
      {"a longer name", reply(1, "mail.example.test.evil", kTypeMX)},
      {"another type", reply(1, "mail.example.test", kTypeA)},
      {"no question", reply(0, "mail.example.test", kTypeMX)},
      {"two questions", reply(2, "mail.example.test", kTypeMX)},
  };
  for (const auto& c : mismatched) {
    auto r = parseReply(c.msg, *q);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().Error(), "mismatched question") << c.what;
    EXPECT_TRUE(parseResponse(c.msg, q->id, kTypeMX)) << c.what << ": the codec alone does not compare";
  }
  // A good reply checked against a query whose ID is one higher. The cast wraps 65535 to 0, so the
  // IDs differ for whatever ID was drawn. The error is the one for IDs, not the one for questions.
  EXPECT_EQ(parseReply(reply(1, "mail.example.test", kTypeMX),
                       DNSQuery{{}, static_cast<std::uint16_t>(q->id + 1), q->name, kTypeMX})
                .error()
                .Error(),
            "mismatched response");
}

TEST(ParseResponse, MXRecordsIncludingNullMXAndCNAMEChains) {
  auto msg = PacketBuilder()
                 .header(7, 0, 1, 4)
                 .question("alias.test", kTypeMX)
                 .cname("alias.test", "real.test")
                 .mx("real.test", 20, "MX2.Real.Test")
                 .mx("elsewhere.test", 10, "mx1.real.test")  // owner names are not compared
                 .mx("real.test", 0, "")                     // null MX
                 .build();
  auto ans = parseResponse(msg, 7, kTypeMX);
  ASSERT_TRUE(ans);
  EXPECT_EQ(ans->rcode, 0);
  // Records stay in message order with their case and the null target intact; lower-casing,
  // sorting and dropping null targets is the work of sortMX. The CNAME is passed over.
  EXPECT_EQ(ans->mx, (std::vector<mxRec>{{20, "MX2.Real.Test"}, {10, "mx1.real.test"}, {0, ""}}));
  EXPECT_TRUE(ans->ips.empty());
}

TEST(ParseResponse, CompressedExchangeNames) {
  // The exchange points back into the question name.
  PacketBuilder b;
  b.header(9, 0, 1, 1).question("example.test", kTypeMX);  // question name at offset 12
  // RDLENGTH covers the preference (2) and the exchange as stored: 1 + 2 for the label mx and 2
  // for the pointer, not the expanded name.
  b.pointer(12).rrHeader(15, 2 + 5).u16(5).u8(2).u8('m').u8('x').pointer(12);
  auto ans = parseResponse(b.build(), 9, kTypeMX);
  ASSERT_TRUE(ans);
  EXPECT_EQ(ans->mx, (std::vector<mxRec>{{5, "mx.example.test"}}));

  // An exchange name that loops is skipped; the record after it is kept.
  PacketBuilder loop;
  loop.header(9, 0, 1, 2).question("example.test", kTypeMX);
  // Where the record data will start: 2 bytes of owner pointer and 10 of type, class, TTL and
  // length lie ahead. With 30 bytes written so far that is 42, so the exchange behind the
  // preference is at 44 and points to 44.
  std::uint16_t rdStart = static_cast<std::uint16_t>(loop.size() + 2 + 10);
  loop.pointer(12).rrHeader(15, 4).u16(1).pointer(static_cast<std::uint16_t>(rdStart + 2));
  // The looping record states its length of 4 correctly, which is what lets the parser find this
  // one.
  loop.mx("example.test", 2, "ok.test");
  ans = parseResponse(loop.build(), 9, kTypeMX);
  ASSERT_TRUE(ans);
  EXPECT_EQ(ans->mx, (std::vector<mxRec>{{2, "ok.test"}}));
}

TEST(ParseResponse, AddressesOnlyOfTheTypeAsked) {
  Bytes v6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  auto msg = PacketBuilder()
                 .header(3, 0, 1, 3)
                 .question("h.test", kTypeAAAA)
                 .a("h.test", 192, 0, 2, 1)
                 .aaaa("h.test", v6)
                 .name("h.test")
                 .rrHeader(28, 4)
                 .u8(1)
                 .u8(2)
                 .u8(3)
                 .u8(4)  // wrong length: skipped
                 .build();
  auto six = parseResponse(msg, 3, kTypeAAAA);
  ASSERT_TRUE(six);
  EXPECT_EQ(six->ips, (std::vector<std::string>{"2001:db8::1"}));
  // The same message read for another type: the type passed in selects the records, whatever the
  // question says.
  auto four = parseResponse(msg, 3, kTypeA);
  ASSERT_TRUE(four);
  EXPECT_EQ(four->ips, (std::vector<std::string>{"192.0.2.1"}));
  EXPECT_TRUE(parseResponse(msg, 3, kTypeMX)->ips.empty());
}

TEST(ParseResponse, DamagedAnswersKeepWhatWasRead) {
  auto full = PacketBuilder()
                  .header(5, 0, 1, 3)
                  .question("d.test", kTypeMX)
                  .mx("d.test", 1, "a.test")
                  .mx("d.test", 2, "b.test")
                  .mx("d.test", 3, "c.test");
  // The third record takes 28 bytes: owner 8, fixed fields 10, preference 2, host 8. Cuts of 1 and
  // 5 damage the host, 12 the fixed fields, 20 leaves just the owner and 24 half of it. A cut of
  // 28 or more would reach the second record or remove the third cleanly.
  for (std::size_t cut : {1u, 5u, 12u, 20u, 24u}) {
    // Cuts a copy, since cut changes the builder and the losses would add up from round to round.
    auto msg = PacketBuilder(full).cut(cut).build();
    auto ans = parseResponse(msg, 5, kTypeMX);
    ASSERT_TRUE(ans) << cut;
    EXPECT_EQ(ans->mx, (std::vector<mxRec>{{1, "a.test"}, {2, "b.test"}})) << "cut " << cut;
  }
  // More answers announced than present.
  auto missing = PacketBuilder().header(5, 0, 1, 9).question("d.test", kTypeMX).mx("d.test", 1, "a.test").build();
  EXPECT_EQ(parseResponse(missing, 5, kTypeMX)->mx.size(), 1u);
}

TEST(ParseResponse, DamagedQuestionFailsTheMessage) {
  Bytes msg = {
      0x00, 0x05, 0x81, 0x80, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // header: 1 question
      0x07, 'e',  'x',                                                         // label cut short
  };
  // Without the end of the question there is no telling where the answers begin, so unlike a
  // damaged answer this fails the whole message.
  EXPECT_EQ(parseResponse(msg, 5, kTypeMX).error().Error(), "short label");
  Bytes looping = {
      0x00, 0x05, 0x81, 0x80, 0x00, 0x01, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x0C,  // question name points to itself
  };
  EXPECT_EQ(parseResponse(looping, 5, kTypeMX).error().Error(), "name loop");
}

TEST(IPAddr, ParsingAndCanonicalText) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  };
  const Case cases[] = {
      {"1.2.3.4", "1.2.3.4"},
      {"255.255.255.255", "255.255.255.255"},
      {"01.2.3.4", nullptr},
      {"1.2.3", nullptr},
      {"1.2.3.4.5", nullptr},
      {"256.1.1.1", nullptr},
      {"::1", "::1"},
      {"2001:DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"::", "::"},
      {"fe80::1%eth0", nullptr},
      {"1::2::3", nullptr},
      {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
      {"1:2:3:4:5:6:7::8", nullptr},
      {"1:0:0:4:0:0:0:8", "1:0:0:4::8"},
      {"12345::1", nullptr},
      {"", nullptr},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
  };
  for (const auto& c : cases) {
    auto ip = parseIP(c.in);
    if (!c.out) {
      EXPECT_FALSE(ip) << c.in;
      continue;
    }
    ASSERT_TRUE(ip) << c.in;
    std::string text = ip->v4 ? formatIPv4(std::span<const std::uint8_t, 4>(ip->bytes.data(), 4))
                              : formatIPv6(std::span<const std::uint8_t, 16>(ip->bytes));
    EXPECT_EQ(text, c.out) << c.in;
  }
}

}  // namespace
}  // namespace mx
