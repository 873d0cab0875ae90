// How names in the tool's folder are matched.
//
// The files the tool serves come from an environment whose file system
// ignores case: the setup writes "CONFIG.TXT", the tool reads "config.TXT".
// On Linux every name the tool passes is resolved in its folder:
//   1. an entry of exactly that name;
//   2. else the first entry, in byte order, equal to it under ASCII case
//      folding;
//   3. else the name as given (the spelling a new file gets).
// So replacing an existing file keeps the name it has in the folder.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace confmerge::platform {

// ASCII case-insensitive equality (bytes 0x80-0xFF compare exactly).
bool equal_folded(std::string_view a, std::string_view b);

// `name` with the letters a-z in capitals: the key under which every
// spelling of a name is the same.
std::string fold_case(std::string_view name);

// Resolves `name` against the entries of a folder (as rules 1-3 above).
std::string resolve_name(std::string_view name, const std::vector<std::string>& entries);

// The entries of a folder as a listing gave them, kept up to date with the
// entries made, renamed and removed since: what a name that is not an
// entry as spelled resolves to (rules 2 and 3), without reading the folder
// again. The run holds its folder's lock, so the changes since are its own.
class FolderNames {
 public:
  explicit FolderNames(const std::vector<std::string>& entries);

  void added(const std::string& name);
  void removed(const std::string& name);

  // The first entry in byte order equal to `name` under case folding, else
  // `name` as given.
  std::string resolve(std::string_view name) const;

 private:
  // Each spelling under its folded key; std::string orders bytes unsigned.
  std::map<std::string, std::set<std::string>, std::less<>> spellings_;
};

// DOS-style wild-card match without regard to case: '*' any run of bytes,
// '?' any one byte.
bool pattern_matches(std::string_view pattern, std::string_view name);

}  // namespace confmerge::platform
