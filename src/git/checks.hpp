#pragma once
// Checks on the paths and branch names that the page sends, before any of them reaches git. Each
// check hands its input on unchanged or refuses it with a message naming the refused text.

#include <string>
#include <vector>

#include "support/result.hpp"

namespace git {

/// Accepts a path relative to the top-level directory that cannot climb out of it or be read as
/// an option or pathspec magic; otherwise "refused path: {}".
support::Result<std::string> check_file(const std::string& path);

/// `check_file` on each path in order; "files must be a non-empty list" for an empty list.
support::Result<std::vector<std::string>> check_files(const std::vector<std::string>& paths);

/// Accepts a name that git accepts as a branch name; otherwise "refused branch: {}". Runs git in
/// `top`, so call it only from work on the blocking pool.
support::Result<std::string> check_branch(const std::string& top, const std::string& name);

}  // namespace git
