/*
 * Builds the compiled-in settings and package information and parses the origins and version they
 * rely on. make_settings fills one settings record for a build kind and production origin;
 * generate_context picks both from the build configuration, parses the settings' version into the
 * package information and attaches the embedded icon. AppSettings then maps a window to the
 * address it opens from the origin of the current build.
 */
#include "app/settings.hpp"

#include <cctype>
#include <charconv>

#include "app/build_config.hpp"

namespace app {

// Read by generate_context as the window icon's RGBA bytes.
extern const std::uint8_t kWindowIconRgba[];
extern const std::size_t kWindowIconRgbaSize;

namespace {

constexpr const char* kDevelopmentOrigin = "http://localhost:3000/";

}  // namespace

support::Result<Origin> Origin::parse(const std::string& text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) return support::failure("not an origin: " + text + " (" + parsed.error() + ")");
  if (parsed->scheme() != "http" && parsed->scheme() != "https") {
    return support::failure("origin must be http or https: " + text);
  }
  if (parsed->includes_credentials() || parsed->pathname() != "/" || parsed->query() ||
      parsed->fragment()) {
    return support::failure("origin must be scheme://host[:port]/ with path /: " + text);
  }
  return Origin(std::move(*parsed));
}

// Dereferences the chosen optional; make_settings sets both origins.
const Origin& AppSettings::base_origin() const {
  return build == BuildKind::Development ? *development_origin : *production_origin;
}

std::string AppSettings::page_address(const WindowSettings& window) const {
  if (window.url.kind == PageAddress::Kind::External) return window.url.value;
  const std::string base = base_origin().text();
  if (window.url.value == "index.html") return base;
  // The base is an origin with path "/", so joining is appending the page's path to it.
  std::string_view page = window.url.value;
  while (!page.empty() && page.front() == '/') page.remove_prefix(1);
  return base + std::string(page);
}

support::Result<SemanticVersion> SemanticVersion::parse(const std::string& text) {
  SemanticVersion version;
  std::string_view rest = text;
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(rest.substr(dash + 1));
    rest = rest.substr(0, dash);
  }
  unsigned* parts[] = {&version.major, &version.minor, &version.patch};
  for (size_t i = 0; i < 3; ++i) {
    const auto dot = i < 2 ? rest.find('.') : rest.size();
    if (dot == std::string_view::npos) return support::failure("not a version: " + text);
    const auto number = rest.substr(0, dot);
    if (number.empty() || (number.size() > 1 && number.front() == '0')) {
      return support::failure("not a version: " + text);
    }
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), *parts[i]);
    if (error != std::errc() || end != number.data() + number.size()) {
      return support::failure("not a version: " + text);
    }
    rest = dot < rest.size() ? rest.substr(dot + 1) : std::string_view();
  }
  return version;
}

// Parts that are empty are left out with their separators, so a parsed version prints as it was
// read.
std::string SemanticVersion::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

// Fails when either origin does not parse; every other value is fixed.
support::Result<AppSettings> make_settings(BuildKind kind, const std::string& production_origin) {
  auto production = Origin::parse(production_origin);
  if (!production) return support::failure(production.error());
  auto development = Origin::parse(kDevelopmentOrigin);
  if (!development) return support::failure(development.error());

  WindowSettings main;
  main.label = "main";
  main.create = false;  // the setup step creates it
  main.url = {PageAddress::Kind::Application, "index.html"};
  main.title = "Quorvane";
  main.width = 1200;
  main.height = 800;

  AppSettings settings;
  settings.name = "Quorvane";
  settings.version = "0.1.0";
  settings.identifier = "app.quorvane.desktop";
  settings.windows = {std::move(main)};
  settings.development_origin = *development;
  settings.production_origin = *production;
  settings.build = kind;
  settings.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                              "icons/icon.icns", "icons/icon.ico"};
  // The deep-link service's desktop settings declare the one scheme the program answers to.
  settings.services["deep-link"] = {{"desktop", {{"schemes", {"quorvane"}}}}};
  return settings;
}

support::Result<GeneratedContext> generate_context() {
  auto settings = make_settings(build::kDevelopmentBuild ? BuildKind::Development : BuildKind::Release,
                                build::kProductionOrigin);
  if (!settings) return support::failure(settings.error());
  // The package version is parsed from the settings' version, so the two always agree.
  auto version = SemanticVersion::parse(*settings->version);
  if (!version) return support::failure(version.error());
  PackageInfo package{.name = "Quorvane",
                      .version = *version,
                      .authors = "",
                      .description = "Quorvane desktop app",
                      .package_name = "quorvane"};
  EmbeddedResources resources{.window_icon_rgba = {kWindowIconRgba, kWindowIconRgbaSize}};
  return GeneratedContext{std::move(*settings), std::move(package), resources};
}

}  // namespace app
