// URL parsing and the access check against a git process, measured in the same run:
//  - parsing every input of the URL conformance data (against its base where it has one), in ns
//    per URL;
//  - one call's access check (page classification and grant lookup), in ns;
//  - the cheapest git process ("git --version"), for scale: neither may show next to it.
// Usage: url_bench [DATA_DIR]   (DATA_DIR holds urltestdata.json)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/access_policy.hpp"
#include "support/process.hpp"
#include "url/url.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 21;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <class F>
double nanoseconds_each(int count, F&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count;
}

struct Input {
  std::string input;
  std::string base;
};

std::vector<Input> load_inputs(const std::string& directory) {
  std::ifstream file(directory + "/urltestdata.json");
  if (!file) return {};
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The data's lone surrogates are not JSON the reader takes; such entries are left out.
  const auto data = nlohmann::json::parse(text, nullptr, false);
  std::vector<Input> inputs;
  if (!data.is_array()) return inputs;
  for (const auto& entry : data) {
    if (!entry.is_object()) continue;
    inputs.push_back({entry.value("input", ""), entry.value("base", nlohmann::json()).is_string()
                                                    ? entry["base"].get<std::string>()
                                                    : std::string()});
  }
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = argc > 1 ? argv[1] : "../shared/conformance/url";
  const auto inputs = load_inputs(directory);

  std::vector<double> git_runs;
  for (int i = 0; i < kRounds; ++i) {
    git_runs.push_back(nanoseconds_each(1, [] {
      (void)support::run_process({.program = "git", .args = {"--version"}, .directory = "/",
                                  .environment = {}});
    }));
  }
  const double git_ns = median(git_runs);

  if (inputs.empty()) {
    std::printf("URL parsing: skipped, no urltestdata.json in %s\n", directory.c_str());
  } else {
    // Bases parsed once, as a caller holding a parsed base would.
    std::vector<std::optional<url::Url>> bases;
    for (const auto& item : inputs) {
      bases.push_back(item.base.empty() ? std::nullopt
                                        : std::optional<url::Url>(*url::Url::parse(item.base)));
    }
    std::vector<double> rounds;
    size_t parsed = 0;
    for (int round = 0; round < kRounds; ++round) {
      rounds.push_back(nanoseconds_each(static_cast<int>(inputs.size()), [&] {
        for (size_t i = 0; i < inputs.size(); ++i) {
          const auto result = url::Url::parse(inputs[i].input, bases[i] ? &*bases[i] : nullptr);
          parsed += result.has_value();
        }
      }));
    }
    const double per_url = median(rounds);
    std::printf("%-58s %10.0f ns  (%zu inputs; %.5f of a git process)\n",
                "URL parsing, per conformance input", per_url, inputs.size(), per_url / git_ns);
  }

  const auto production = *url::Url::parse("https://app.quorvane.com/");
  const auto policy = *bridge::AccessPolicy::compiled(production);
  const bridge::PageOrigins origins{std::nullopt, production,
                                    [](std::string_view scheme) { return scheme == "quorvane-ipc"; }};
  constexpr int kChecks = 20000;
  const struct {
    const char* what;
    const char* page;
  } checks[] = {{"access check per call, the app's own page", "https://app.quorvane.com"},
                {"access check per call, a refused foreign page", "https://elsewhere.test"}};
  for (const auto& check : checks) {
    std::vector<double> rounds;
    size_t admitted = 0;
    for (int round = 0; round < kRounds; ++round) {
      rounds.push_back(nanoseconds_each(kChecks, [&] {
        for (int i = 0; i < kChecks; ++i) {
          admitted += policy->check("git_status", "main", "main",
                                    bridge::classify_page(check.page, origins))
                          .has_value();
        }
      }));
    }
    const double per_check = median(rounds);
    std::printf("%-58s %10.0f ns  (%.5f of a git process)\n", check.what, per_check,
                per_check / git_ns);
  }
  std::printf("%-58s %10.0f ns\n", "the cheapest git process (git --version), for scale", git_ns);
  return 0;
}
