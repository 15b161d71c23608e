/*
 * Tests sign-in deep links and the handling around them. finish_url turns a sign-in link carrying
 * a ticket into the given origin's /auth/desktop/finish address. handle_links and
 * handle_second_launch route the first such link to the window labelled main through the Windows
 * interface. handle_new_window_request passes only http and https addresses to an opener callback.
 * encode_link_batch, decode_link_batch and LinkService carry batches of links and announce the
 * latest one. RecordingWindows logs every navigate and focus call as text, so tests compare the
 * exact sequence of requests.
 */
#include "links/sign_in.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "links/link_service.hpp"
#include "links/new_window.hpp"

namespace {

// A failed parse is recorded against the current test together with the text that failed.
url::Url parse(std::string_view text) {
  auto parsed = url::Url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return *parsed;
}

// Built once on first use and shared by every test as the origin that finish addresses are built
// on.
const url::Url& origin() {
  static const url::Url production = parse("https://app.quorvane.test/");
  return production;
}

TEST(FinishUrl, MapsSignInLinksToTheCompletionPage) {
  const std::string finish = "https://app.quorvane.test/auth/desktop/finish?ticket=";
  // The scheme matches in any case, but the host must be exactly "auth" after "//". Path,
  // fragment, user info and port are ignored. The first ticket parameter wins, its name matches
  // after percent-decoding, and a missing value gives an empty ticket. The value is decoded and
  // then re-encoded: %20 and + both become +, "/" becomes %2F, "~" becomes %7E. "*-._" stay as
  // they are, and an invalid byte becomes the encoded U+FFFD.
  const struct {
    const char* link;
    const char* ticket;  // null: not a sign-in link
  } cases[] = {
      {"quorvane://auth?ticket=abc", "abc"},
      {"QUORVANE://auth?ticket=abc", "abc"},
      {"quorvane://AUTH?ticket=abc", nullptr},
      {"quorvane:auth?ticket=abc", nullptr},
      {"quorvane:/auth?ticket=abc", nullptr},
      {"quorvane://auth/some/path?ticket=abc#fragment", "abc"},
      {"quorvane://user:pw@auth:99?ticket=abc", "abc"},
      {"quorvane://auth", nullptr},
      {"quorvane://auth?other=1&tickets=2", nullptr},
      {"quorvane://auth?ticket=", ""},
      {"quorvane://auth?ticket", ""},
      {"quorvane://auth?x=1&ticket=first&ticket=second", "first"},
      {"quorvane://auth?tick%65t=escaped", "escaped"},
      {"quorvane://auth?ticket=a+b", "a+b"},
      {"quorvane://auth?ticket=a%20b", "a+b"},
      {"quorvane://auth?ticket=a%2Fb", "a%2Fb"},
      {"quorvane://auth?ticket=a/b~c", "a%2Fb%7Ec"},
      {"quorvane://auth?ticket=%C3%A9*-._", "%C3%A9*-._"},
      {"quorvane://auth?ticket=%FF", "%EF%BF%BD"},
      {"https://auth?ticket=abc", nullptr},
      {"other://auth?ticket=abc", nullptr},
  };
  for (const auto& c : cases) {
    const auto address = links::finish_url(parse(c.link), origin());
    if (!c.ticket) {
      // The streamed message is built only when the expectation fails, which is exactly when
      // address holds a value.
      EXPECT_FALSE(address) << c.link << " gave " << address->href();
    } else {
      ASSERT_TRUE(address) << c.link;
      EXPECT_EQ(address->href(), finish + c.ticket) << c.link;
    }
  }
}

TEST(FinishUrl, AlwaysUsesTheOriginGivenWhateverItsPath) {
  // Only the origin's scheme, host and port survive. Its path, query and fragment are replaced by
  // /auth/desktop/finish.
  const auto address = links::finish_url(parse("quorvane://auth?ticket=t"),
                                         parse("http://127.0.0.1:8080/ignored/path?q#f"));
  ASSERT_TRUE(address);
  EXPECT_EQ(address->href(), "http://127.0.0.1:8080/auth/desktop/finish?ticket=t");
}

// Records what routing asks of the windows.
class RecordingWindows final : public links::Windows {
 public:
  // When false, has_window reports no main window, so routing must not navigate or focus.
  bool has_main = true;
  // Makes navigate record the request and then return a failure, to test the error path.
  bool navigation_fails = false;
  // Every call in order, as "navigate <label> <url>" or "focus <label>".
  std::vector<std::string> requests;

  // Only a window labelled "main" is reported, and only while has_main is set.
  bool has_window(std::string_view label) const override { return has_main && label == "main"; }
  support::Result<void> navigate(std::string label, std::string url) override {
    requests.push_back("navigate " + label + " " + url);
    if (navigation_fails) return support::failure("the event loop has ended");
    return {};
  }
  void request_focus(std::string label) override { requests.push_back("focus " + label); }
};

TEST(HandleLinks, NavigatesOnceForTheFirstSignInLinkThenFocuses) {
  RecordingWindows windows;
  // The https entry has a ticket but isn't a sign-in link. Only the first sign-in link navigates,
  // and one focus follows it.
  const std::vector<url::Url> batch = {parse("https://elsewhere.test/?ticket=x"),
                                       parse("quorvane://auth?ticket=one"),
                                       parse("quorvane://auth?ticket=two")};
  links::handle_links(windows, batch, origin());
  EXPECT_EQ(windows.requests,
            (std::vector<std::string>{
                "navigate main https://app.quorvane.test/auth/desktop/finish?ticket=one",
                "focus main"}));
}

TEST(HandleLinks, EndsSilentlyWithoutASignInLinkOrAMainWindow) {
  RecordingWindows windows;
  // The first batch has no sign-in link and the second finds no main window, so neither call may
  // touch the windows.
  links::handle_links(windows, std::vector<url::Url>{parse("https://elsewhere.test/")}, origin());
  windows.has_main = false;
  links::handle_links(windows, std::vector<url::Url>{parse("quorvane://auth?ticket=a")}, origin());
  EXPECT_TRUE(windows.requests.empty());
}

TEST(HandleLinks, ReportsANavigationThatCannotBeDeliveredAndStillAsksForFocus) {
  RecordingWindows windows;
  windows.navigation_fails = true;
  testing::internal::CaptureStderr();
  // The navigation error goes to stderr, and the focus request is still made afterwards.
  links::handle_links(windows, std::vector<url::Url>{parse("quorvane://auth?ticket=a")}, origin());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "couldn't open the sign-in result: the event loop has ended\n");
  EXPECT_EQ(windows.requests.back(), "focus main");
}

TEST(HandleLinks, RoutesTheFirstSignInLinkOfASecondLaunchsArguments) {
  RecordingWindows windows;
  // An empty entry, a flag, plain text and an https address are passed over. Only the first
  // sign-in link of the argument list is routed.
  const std::vector<std::string> arguments = {"/usr/bin/quorvane", "", "--flag", "not a url",
                                              "https://elsewhere.test/", "quorvane://auth?ticket=1",
                                              "quorvane://auth?ticket=2"};
  links::handle_second_launch(windows, arguments, origin());
  EXPECT_EQ(windows.requests,
            (std::vector<std::string>{
                "navigate main https://app.quorvane.test/auth/desktop/finish?ticket=1",
                "focus main"}));
  windows.requests.clear();
  // A launch with just the program path asks nothing of the windows.
  links::handle_second_launch(windows, std::vector<std::string>{"/usr/bin/quorvane"}, origin());
  EXPECT_TRUE(windows.requests.empty());
}

TEST(NewWindow, OnlyWebAddressesGoToTheBrowser) {
  std::vector<std::string> opened;
  // Records each address and then reports a failure, so every forwarded address also produces one
  // stderr line.
  const links::OpenExternally record = [&](std::string address, auto done) {
    opened.push_back(address);
    done(support::failure("no browser here"));
  };
  testing::internal::CaptureStderr();
  for (const char* address : {"https://a.test/p?q=1#f", "HTTP://b.test", "mailto:x@y.test",
                              "about:blank", "quorvane://auth?ticket=1", "file:///etc/passwd",
                              "data:text/html,x", "tel:123"}) {
    links::handle_new_window_request(parse(address), record);
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"https://a.test/p?q=1#f", "http://b.test/"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "couldn't open https://a.test/p?q=1#f in the browser: no browser here\n"
            "couldn't open http://b.test/ in the browser: no browser here\n");
}

TEST(LinkBatch, RoundTripsAndRefusesAnythingButAnArrayOfUrls) {
  const std::vector<url::Url> batch = {parse("quorvane://auth?ticket=a"), parse("https://x.test/")};
  const auto decoded = links::decode_link_batch(links::encode_link_batch(batch));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, batch);
  // Anything but a JSON array whose every element is a parseable URL string is refused: an empty
  // payload, an object, a bare string, a number, plain text, or an array holding null.
  for (const char* payload : {"", "{}", "\"quorvane://auth\"", "[1]", "[\"not a url\"]",
                              "[\"quorvane://auth\", null]"}) {
    EXPECT_FALSE(links::decode_link_batch(payload)) << payload;
  }
}

TEST(LinkService, KeepsTheLatestBatchAndAnnouncesIt) {
  std::vector<std::string> events;
  // The callback gets the event name and the batch as a JSON array. Each open replaces current()
  // and fires exactly once.
  links::LinkService service([&](std::string_view event, const std::string& payload) {
    events.push_back(std::string(event) + " " + payload);
  });
  EXPECT_TRUE(service.current().empty());
  service.open({parse("quorvane://auth?ticket=a")});
  service.open({parse("quorvane://auth?ticket=b")});
  EXPECT_EQ(service.current(), std::vector<url::Url>{parse("quorvane://auth?ticket=b")});
  EXPECT_EQ(events, (std::vector<std::string>{"deep-link://new-url [\"quorvane://auth?ticket=a\"]",
                                              "deep-link://new-url [\"quorvane://auth?ticket=b\"]"}));
}

TEST(LinkService, FindsTheProgramsLinksAmongLaunchArguments) {
  // Only links with the program's own scheme are kept, in order, with the scheme lowercased.
  // Flags, https addresses and plain text are dropped.
  const std::vector<std::string> arguments = {"--flag", "quorvane://auth?ticket=a", "https://x.test/",
                                              "QUORVANE://other", "not a url"};
  EXPECT_EQ(links::links_in_arguments(arguments),
            (std::vector<url::Url>{parse("quorvane://auth?ticket=a"), parse("quorvane://other")}));
}

}  // namespace
