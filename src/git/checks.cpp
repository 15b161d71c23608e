#include "git/checks.hpp"

#include <string_view>

#include "git/runner.hpp"

namespace git {
namespace {

support::Result<std::string> refused_path(const std::string& path) {
  return support::failure("refused path: " + path);
}

// True when cutting at every "/" and "\" yields a piece that is exactly "..".
bool has_parent_piece(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find_first_of("/\\", start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

support::Result<std::string> check_file(const std::string& path) {
  if (path.empty()) return refused_path(path);
  const char first = path.front();
  if (first == '-' || first == '/' || first == '\\') return refused_path(path);
  // "/" is the only root here and the first character is not one, so the path is relative; of its
  // components only parent references could climb out. Cutting at "\" as well catches a parent
  // reference written the other way, which git on another system would honour.
  if (path.find(':') != std::string::npos || has_parent_piece(path)) return refused_path(path);
  return path;
}

support::Result<std::vector<std::string>> check_files(const std::vector<std::string>& paths) {
  if (paths.empty()) return support::failure("files must be a non-empty list");
  for (const auto& path : paths) {
    if (auto checked = check_file(path); !checked) return support::failure(checked.error());
  }
  return paths;
}

support::Result<std::string> check_branch(const std::string& top, const std::string& name) {
  if (name.empty() || name.front() == '-') return support::failure("refused branch: " + name);
  if (!git(top, {"check-ref-format", "--branch", name})) {
    return support::failure("refused branch: " + name);
  }
  return name;
}

}  // namespace git
