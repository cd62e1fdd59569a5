// What must never reach the status files or the history: passwords, and the
// credentials a URL may carry ("https://user:password@host/...").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace et {

// The text with the "user:password@" part after every "://" removed, and
// every non-empty secret replaced by "***".
std::string Redacted(std::string_view text, const std::vector<std::string>& secrets);

// The password part of a URL's credentials ("p" of "https://u:p@host/"), or
// empty.
std::string UrlPassword(std::string_view url);

}  // namespace et
