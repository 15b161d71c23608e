#include "app/settings.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Settings, DescribeOneMainWindowOnTheChosenOrigin) {
  auto context = app::generate_context();
  ASSERT_TRUE(context) << context.error();
  const auto& settings = context->settings;
  ASSERT_EQ(settings.windows.size(), 1u);
  const auto& main = settings.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_FALSE(main.create);
  EXPECT_EQ(main.title, "Quorvane");
  EXPECT_EQ(main.width, 1200);
  EXPECT_EQ(main.height, 800);
  EXPECT_TRUE(main.resizable);
  EXPECT_FALSE(main.center);
  EXPECT_FALSE(main.x || main.y || main.min_width || main.min_height);
  EXPECT_FALSE(main.incognito);
  EXPECT_EQ(settings.identifier, "app.quorvane.desktop");
  EXPECT_EQ(settings.services.at("deep-link"),
            nlohmann::json::parse(R"({"desktop": {"schemes": ["quorvane"]}})"));
  EXPECT_EQ(context->package.name, "Quorvane");
  EXPECT_EQ(context->package.version.text(), "0.1.0");
  EXPECT_TRUE(context->package.authors.empty());
  EXPECT_EQ(context->resources.window_icon_rgba.size(), 32u * 32u * 4u);
}

TEST(Settings, MainWindowOpensTheRootOfTheBuildsOrigin) {
  auto release = app::make_settings(app::BuildKind::Release, "https://app.example.test/");
  auto development = app::make_settings(app::BuildKind::Development, "https://app.example.test/");
  ASSERT_TRUE(release && development);
  EXPECT_EQ(release->page_address(release->windows[0]), "https://app.example.test/");
  EXPECT_EQ(development->page_address(development->windows[0]), "http://localhost:3000/");

  app::WindowSettings other = release->windows[0];
  other.url.value = "settings/page.html";
  EXPECT_EQ(release->page_address(other), "https://app.example.test/settings/page.html");
  other.url = {app::PageAddress::Kind::External, "https://elsewhere.test/x?y"};
  EXPECT_EQ(release->page_address(other), "https://elsewhere.test/x?y");
}

TEST(Settings, AcceptOnlyHttpOriginsWithTheRootPath) {
  for (const std::string origin : {"https://a.test/", "http://127.0.0.1:8080/", "http://[::1]:3/",
                                   "HTTPS://A.test"}) {
    const auto parsed = app::Origin::parse(origin);
    ASSERT_TRUE(parsed) << origin;
    EXPECT_EQ(parsed->text().back(), '/');
  }
  for (const std::string origin : {"https://a.test/x", "ftp://a.test/", "https:///", "a.test",
                                   "https://a.test/?q", "https://a.test/#", "https://u@a.test/"}) {
    EXPECT_FALSE(app::Origin::parse(origin)) << origin;
  }
}

TEST(SemanticVersion, ParsesAndWritesBack) {
  for (const std::string text : {"0.1.0", "10.20.30", "1.0.0-rc.1+build.5"}) {
    auto version = app::SemanticVersion::parse(text);
    ASSERT_TRUE(version) << text;
    EXPECT_EQ(version->text(), text);
  }
  for (const std::string text : {"1.0", "01.0.0", "a.b.c", "1.0.0.0", ""}) {
    EXPECT_FALSE(app::SemanticVersion::parse(text)) << text;
  }
}

}  // namespace
