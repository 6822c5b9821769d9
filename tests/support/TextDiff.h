#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

/// The lines of a text, without their endings.
inline std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// The first line where two texts differ, for a readable failure ("" when they are the
/// same): a whole run's trace is too long for the test framework's own difference.
inline std::string FirstDifference(const std::string& a, const std::string& b) {
  const auto la = LinesOf(a), lb = LinesOf(b);
  for (size_t i = 0; i < std::max(la.size(), lb.size()); ++i) {
    const std::string x = i < la.size() ? la[i] : "<end>", y = i < lb.size() ? lb[i] : "<end>";
    if (x != y) return "line " + std::to_string(i + 1) + ":\n  got  " + x + "\n  want " + y;
  }
  return "";
}
