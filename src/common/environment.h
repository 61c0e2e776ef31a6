// The process environment: what the tool reads, and what its children get.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxbrel {

// The live value of an environment variable. A variable set to the empty text
// is present and empty; only a variable that is not set is absent.
std::optional<std::string> lookupEnvironmentVariable(const std::string& name);

// One variable a child gets set, over one of that name it would inherit;
// without a value, one it does not inherit at all.
struct EnvironmentVariable {
  std::string name;
  std::optional<std::string> value;
};

// What a child's environment changes from the tool's own, which it
// otherwise inherits as it is (the tool never changes its own); the names
// are distinct.
using EnvironmentChanges = std::vector<EnvironmentVariable>;

// The name of one environment entry ("NAME=value"). A name may begin with
// '=' (Windows keeps each drive's directory so: "=C:=C:\\work").
template <typename Char>
std::basic_string_view<Char> environmentEntryName(std::basic_string_view<Char> entry) {
  const std::size_t equals = entry.find(Char('='), 1);
  return equals == entry.npos ? entry : entry.substr(0, equals);
}

// The entries of a child's environment: the inherited ones but those whose
// name one of set ("NAME=value" each) or of removed (names) has, by
// sameName, as the platform compares names; then set; in their orders.
template <typename Char, typename SameName>
std::vector<std::basic_string<Char>>
environmentWith(std::vector<std::basic_string<Char>> inherited,
                const std::vector<std::basic_string<Char>>& set,
                const std::vector<std::basic_string<Char>>& removed, SameName sameName) {
  using Entry = std::basic_string<Char>;
  using View = std::basic_string_view<Char>;
  std::erase_if(inherited, [&](const Entry& entry) {
    const View name = environmentEntryName(View(entry));
    return std::any_of(set.begin(), set.end(),
                       [&](const Entry& change) {
                         return sameName(name, environmentEntryName(View(change)));
                       }) ||
           std::any_of(removed.begin(), removed.end(),
                       [&](const Entry& gone) { return sameName(name, View(gone)); });
  });
  inherited.insert(inherited.end(), set.begin(), set.end());
  return inherited;
}

} // namespace oxbrel
