#pragma once
// The compiled-in settings: identity, the two origins of the hosted application, the one window,
// the security, application and packaging blocks, service settings, package information and the
// embedded window icon. Built once at start-up, then only read.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.hpp"
#include "url/url.hpp"

namespace app {

/// A release build loads the production origin, a development build the development origin.
enum class BuildKind { Release, Development };

/// An http(s) origin: a parsed URL with path "/" and nothing else beyond its host and port.
class Origin {
 public:
  /// Accepts "http://host[:port]/" or "https://host[:port]/", and the same without the final "/".
  static support::Result<Origin> parse(const std::string& text);
  const url::Url& url() const { return m_url; }
  /// The serialized URL, ending in "/".
  std::string text() const { return m_url.href(); }
  bool operator==(const Origin&) const = default;

 private:
  explicit Origin(url::Url parsed) : m_url(std::move(parsed)) {}
  url::Url m_url;
};

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class Theme { Light, Dark };

/// A window's page: a page of the application (a path relative to the base address) or an
/// external address used as it is.
struct PageAddress {
  enum class Kind { Application, External } kind = Kind::Application;
  std::string value = "index.html";
};

struct Colour {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

/// One window description; the keys are those window creation reads.
struct WindowSettings {
  std::string label = "main";
  bool create = true;
  PageAddress url;
  std::string title;
  double width = 800, height = 600;
  std::optional<double> x, y;
  bool center = false;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> prevent_overflow_margin;  ///< not set: no overflow prevention
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool focus = true, focusable = true, visible = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool content_protected = false, skip_taskbar = false;
  std::optional<Theme> theme;  ///< not set: follows the system
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  std::optional<std::array<double, 2>> traffic_light_position;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::vector<std::string>> window_effects;
  std::optional<std::string> parent;
  std::optional<std::string> user_agent;
  std::optional<std::string> proxy_url;
  std::optional<std::string> additional_browser_args;
  bool incognito = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Colour> background_color;
  std::optional<std::string> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  enum class ScrollBarStyle { Default } scroll_bar_style = ScrollBarStyle::Default;
  bool limit_navigations_to_app_bound_domains = false;
  bool general_autofill_enabled = true;
  // Keys that only other operating systems read.
  std::optional<std::string> window_classname;
  bool no_redirection_bitmap = false;
  std::optional<std::string> activity_name, created_by_activity_name,
      requested_by_scene_identifier;
};

struct SecuritySettings {
  std::optional<std::string> content_security_policy;  ///< none: the page's own policy stands
  std::optional<std::string> development_content_security_policy;
  std::map<std::string, std::string> extra_headers;
  bool freeze_prototype = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  bool dangerous_disable_embedded_page_policy_rewrite = false;
  bool isolation = false;
  std::vector<std::string> capabilities;  ///< none: the access policy is compiled separately
};

struct ApplicationSettings {
  bool tray_icon = false;
  bool private_window_interfaces = false;
  bool inject_global_object = false;
  std::optional<std::string> other_desktop_application_id;
  std::optional<std::string> data_directory_override;
};

struct PackagingSettings {
  bool active = true;
  std::vector<std::string> icons;
  // Publisher, copyright, homepage, category, descriptions, licence, resources, external
  // programs and file associations are not set.
};

struct AppSettings {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  std::optional<Origin> development_origin;
  std::optional<Origin> production_origin;
  BuildKind build = BuildKind::Release;
  SecuritySettings security;
  ApplicationSettings application;
  PackagingSettings packaging;
  std::map<std::string, nlohmann::json> services;

  /// The origin this build loads: production for a release build, development otherwise.
  const Origin& base_origin() const;
  /// The address a window opens: an external address unchanged, "index.html" as the base address
  /// itself, any other page joined onto the base address.
  std::string page_address(const WindowSettings& window) const;
};

struct SemanticVersion {
  unsigned major = 0, minor = 0, patch = 0;
  std::string pre_release, build;
  static support::Result<SemanticVersion> parse(const std::string& text);
  std::string text() const;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct EmbeddedResources {
  /// The window icon: 32 x 32 pixels, RGBA, 8 bits a channel.
  std::span<const std::uint8_t> window_icon_rgba;
  static constexpr int kWindowIconSize = 32;
};

/// Everything the program is configured with.
struct GeneratedContext {
  AppSettings settings;
  PackageInfo package;
  EmbeddedResources resources;
};

/// Builds the compiled-in context. Fails only if a built-in value does not parse.
support::Result<GeneratedContext> generate_context();

/// The settings record for either kind of build on the given production origin; the program uses
/// the build's own switches, tests choose.
support::Result<AppSettings> make_settings(BuildKind kind, const std::string& production_origin);

}  // namespace app
