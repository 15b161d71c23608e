#include "bridge/access_policy.hpp"

#include <gtest/gtest.h>

namespace {

url::Url parse(std::string_view text) { return *url::Url::parse(text); }

const std::string kProduction = "https://app.quorvane.test/";
const std::string kDevelopment = "http://localhost:3000/";

bridge::PageOrigins origins_for(const std::string& base) {
  return {std::nullopt, parse(base), [](std::string_view scheme) { return scheme == "quorvane-ipc"; }};
}

TEST(AccessPolicy, CompilesEveryGrant) {
  const auto policy = bridge::AccessPolicy::compiled(parse(kProduction));
  ASSERT_TRUE(policy);
  const auto& allowed = (*policy)->allowed();
  EXPECT_EQ(allowed.size(), 105u);
  size_t with_two = 0;
  for (const auto& [name, grants] : allowed) with_two += grants.size() == 2;
  EXPECT_EQ(with_two, 13u);
}

TEST(AccessPolicy, AdmitsAndRefusesCalls) {
  const auto policy = *bridge::AccessPolicy::compiled(parse(kProduction));
  const struct {
    const char* command;
    const char* window;
    std::string page;
    const std::string& base;  // the build's base address
    bool admitted;
  } cases[] = {
      {"git_status", "main", kProduction, kProduction, true},
      {"git_status", "main", kProduction + "deep/path?q=1#f", kProduction, true},
      {"git_status", "other", kProduction, kProduction, false},
      {"git_status", "mainly", kProduction, kProduction, false},
      {"git_status", "main", "http://app.quorvane.test/", kProduction, false},
      {"git_status", "main", "https://app.quorvane.test:8443/", kProduction, false},
      {"git_status", "main", "https://evil.test/", kProduction, false},
      {"git_status", "main", kDevelopment, kProduction, false},
      {"git_status", "main", "null", kProduction, false},
      {"git_status", "main", "", kProduction, false},
      {"git_status", "main", "quorvane-ipc://localhost", kProduction, true},
      {"plugin:dialog|open", "main", kProduction, kProduction, true},
      {"plugin:dialog|save", "main", kProduction, kProduction, false},
      {"plugin:dialog|message", "main", kProduction, kProduction, false},
      {"plugin:opener|open_url", "main", kProduction, kProduction, false},
      {"plugin:deep-link|get_current", "main", kProduction, kProduction, false},
      {"plugin:event|listen", "main", kProduction, kProduction, true},
      {"plugin:event|listen", "other", kProduction, kProduction, false},
      {"git_stat", "main", kProduction, kProduction, false},
      {"plugin:nowhere|thing", "main", kProduction, kProduction, false},
      // A development build's own pages are local; the production origin is then remote, which
      // its pattern admits to the git commands and the picker only.
      {"plugin:event|listen", "main", kDevelopment, kDevelopment, true},
      {"git_commit", "main", kProduction + "x", kDevelopment, true},
      {"plugin:dialog|open", "main", kProduction, kDevelopment, true},
      {"plugin:event|listen", "main", kProduction, kDevelopment, false},
      {"git_commit", "main", "http://app.quorvane.test/", kDevelopment, false},
  };
  for (const auto& c : cases) {
    const auto page = bridge::classify_page(c.page, origins_for(c.base));
    const auto grants = policy->check(c.command, c.window, c.window, page);
    EXPECT_EQ(grants.has_value(), c.admitted)
        << c.command << " from " << c.window << " at \"" << c.page << "\" (base " << c.base << ")";
  }
}

TEST(AccessPolicy, ADenialWinsOverEveryAllowanceOfItsContext) {
  auto main = *url::Glob::compile("main");
  auto any = *url::Glob::compile("*");
  const auto remote = *bridge::remote_pattern("https://other.test/*");
  bridge::AccessPolicy::Table allowed = {
      {"x", {bridge::Grant{bridge::Grant::Context::Local, nullptr, {main}, {}},
             bridge::Grant{bridge::Grant::Context::Remote, remote, {main}, {}}}}};
  bridge::AccessPolicy::Table denied = {
      {"x", {bridge::Grant{bridge::Grant::Context::Local, nullptr, {}, {any}}}}};
  const bridge::AccessPolicy policy(allowed, denied);
  const bridge::PageClass local{bridge::PageClass::Kind::Local, {}};
  const bridge::PageClass other{bridge::PageClass::Kind::Remote, "https://other.test/page"};
  EXPECT_FALSE(policy.check("x", "main", "main", local));
  EXPECT_FALSE(policy.check("x", "elsewhere", "", local));
  EXPECT_TRUE(policy.check("x", "main", "main", other));
}

TEST(RemotePattern, BlankPartsMatchAnything) {
  const struct {
    const char* pattern;
    const char* address;
    bool matches;
  } cases[] = {
      {"https://a.test", "https://a.test/any/path?q#f", true},
      {"https://a.test/", "https://a.test/any/path?q#f", true},
      {"https://a.test/*", "https://a.test/?q=1#f", true},
      {"https://a.test/exact", "https://a.test/exact?q#f", true},
      {"https://a.test/exact", "https://a.test/other", false},
      {"https://a.test/*", "http://a.test/", false},
      {"https://a.test/*", "https://b.test/", false},
      {"https://a.test/*", "not a url", false},
  };
  for (const auto& c : cases) {
    const auto pattern = bridge::remote_pattern(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ((*pattern)->test(std::string_view(c.address)), c.matches)
        << c.pattern << " against " << c.address;
  }
}

}  // namespace
