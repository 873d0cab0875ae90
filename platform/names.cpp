#include "platform/names.h"

namespace confmerge::platform {

namespace {

// Only ASCII letters fold; bytes 0x80-0xFF stand for themselves.
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

std::string fold_case(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = fold(c);
  return key;
}

std::string resolve_name(std::string_view name, const std::vector<std::string>& entries) {
  return FolderNames(entries).resolve(name);
}

FolderNames::FolderNames(const std::vector<std::string>& entries) {
  for (const std::string& e : entries) added(e);
}

void FolderNames::added(const std::string& name) { spellings_[fold_case(name)].insert(name); }

void FolderNames::removed(const std::string& name) {
  const auto it = spellings_.find(fold_case(name));
  if (it == spellings_.end()) return;
  it->second.erase(name);
  if (it->second.empty()) spellings_.erase(it);
}

std::string FolderNames::resolve(std::string_view name) const {
  const auto it = spellings_.find(fold_case(name));
  if (it == spellings_.end()) return std::string(name);
  // An entry spelled exactly so is the answer before any other spelling.
  if (it->second.count(std::string(name)) != 0) return std::string(name);
  return *it->second.begin();
}

namespace {

bool wild_match(std::string_view pattern, std::string_view name) {
  // Iterative wild-card match with one back-tracking point: linear in
  // practice and never exponential, whatever the number of stars.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool pattern_matches(std::string_view pattern, std::string_view name) {
  if (wild_match(pattern, name)) return true;
  // As in the environment the files come from, "NAME.*" also finds a NAME
  // without an extension (so "*.*" finds every entry).
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return wild_match(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

}  // namespace confmerge::platform
