/*
 * Checks how raw HTTP/1.1 text is judged, parsed and prepared for the log. Received bytes are
 * sorted into partial, complete or too large, the request line yields a path, and a path plus the
 * full text builds a WebRequest whose fields are looked up by name. The log form of a path is
 * tested on its own. The tests work on literal strings and share no state, so they need no socket
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include "web/http_arrival.h"
#include "web/web_request.h"

namespace grelvane {
namespace {

// Partial asks for more bytes: the blank line is still due, or the body is short, as "ab" is 2 of
// 3 declared bytes. A length that is malformed, negative or overflowing counts as TooLarge, not as
// zero.
TEST(RequestArrival, AllHeadersAndTheDeclaredBody) {
  const std::string big = std::to_string(kMaxBody + 1);
  struct Case {
    std::string received;
    Arrival arrival;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n", Arrival::Partial},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", Arrival::Complete},
      {"POST /a HTTP/1.1\r\ncontent-length: 3\r\n\r\nab", Arrival::Partial},
      {"POST /a HTTP/1.1\r\nContent-Length:  3 \r\n\r\nabc", Arrival::Complete},
      {"POST /a HTTP/1.1\r\nContent-Length: 0\r\n\r\n", Arrival::Complete},
      {"POST /a HTTP/1.1\r\nContent-Length: 3x\r\n\r\nabc", Arrival::TooLarge},
      {"POST /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Arrival::TooLarge},
      {"POST /a HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", Arrival::TooLarge},
      {"POST /a HTTP/1.1\r\nContent-Length: " + big + "\r\n\r\n", Arrival::TooLarge},
      {"GET /" + std::string(kMaxHeaderBlock, 'a'), Arrival::TooLarge},
  };
  // The message is cut because the last row is longer than kMaxHeaderBlock.
  for (const Case& c : cases) EXPECT_EQ(requestArrival(c.received), c.arrival) << c.received.substr(0, 80);
}

// An empty path means the line was refused. "Host: a b" supplies spaces that the line above it
// lacks, so the search must stop at the first line end.
TEST(RequestArrival, OnlyAnUpperCaseGetOrPostLineGivesAPath) {
  struct Case {
    std::string received;
    std::string path;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", "/"},
      {"POST /login.cgi?s=A&b=c HTTP/1.1\r\n\r\n", "/login.cgi?s=A&b=c"},
      {"get / HTTP/1.1\r\n\r\n", ""},
      {"HEAD / HTTP/1.1\r\n\r\n", ""},
      {"GET /no-version\r\nHost: a b\r\n\r\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(requestLinePath(c.received), c.path) << c.received;
}

TEST(PathForTheLog, SessionIdsAreTakenOutOrMaskedWhereverTheyStand) {
  const std::string id(64, 'K');
  // A run of 64 is an id: as s= it goes with its separator, elsewhere it is masked. 65 characters
  // are masked whole, 63 stay.
  const std::pair<std::string, std::string> cases[] = {
      {"displayspambox.htm?s=" + id + "&msg=15", "displayspambox.htm&msg=15"},
      {"displayspam.cgi?fn=a.txt&s=" + id, "displayspam.cgi?fn=a.txt"},
      {"config.htm/" + id, "config.htm/****"},
      {"config.htm?x=" + id + "Z", "config.htm?x=****"},
      {"config.htm?s=" + id.substr(1), "config.htm?s=" + id.substr(1)},
      {"LOGIN.CGI?POP_PASSWORD=secret", "LOGIN.CGI"},
  };
  for (const auto& [path, shown] : cases) EXPECT_EQ(pathForTheLog(path), shown) << path;
}

TEST(WebRequest, FieldsOfQueryAndBodyAreDecodedAndFoundInAnyCase) {
  const WebRequest request =
      webRequestMake("/configupdate.cgi?s=ID&Msg=2", "POST /configupdate.cgi?s=ID&Msg=2 HTTP/1.1\r\nX: a=b&\r\n\r\n"
                     "EMAIL_ADDRESS=me%40example.org&POP_PASSWORD=p%40ss%2bw+rd%21%C3%9F&flag&msg=9&e=100%&last=1",
                     "127.0.0.1", true);
  EXPECT_EQ(request.path, "configupdate.cgi?s=ID&Msg=2");
  EXPECT_EQ(request.field("email_address"), "me@example.org");
  // A written plus becomes a space but %2b stays a plus, so decoding escapes before replacing
  // pluses would break this.
  EXPECT_EQ(request.field("POP_PASSWORD"), "p@ss+w rd!\xC3\x9F");
  EXPECT_EQ(request.field("MSG"), "2") << "the query comes first";
  EXPECT_EQ(request.field("e"), "100%");
  EXPECT_EQ(request.field("last"), "1") << "a field written last is read too";
  EXPECT_TRUE(request.hasField("FLAG"));
  EXPECT_EQ(request.field("x"), "") << "header lines hold no fields";
  EXPECT_EQ(request.firstQueryValue(), "ID");
  const WebRequest noQuery = webRequestMake("/displayemail.cgi", "POST /displayemail.cgi HTTP/1.1\r\n\r\nuidl=a", "", true);
  EXPECT_EQ(noQuery.field("uidl"), "a");
  EXPECT_EQ(noQuery.firstQueryValue(), "") << "a body field is no query field";
  EXPECT_EQ(webRequestMake("/", "GET / HTTP/1.1\r\n\r\n", "", false).path, "index.htm");
}

}  // namespace
}  // namespace grelvane
