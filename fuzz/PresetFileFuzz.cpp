// Fuzzes the INI reader with the preset loader on an arbitrary file, then writes one key
// and checks that it reads back and that every other line is still there.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/IniFile.h"
#include "settings/Presets.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/trelvo-fuzz-" + std::to_string(getpid()) + ".ini";
  {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TIniFile ini(path);
  const TIniDocument doc = ini.Load();
  for (const std::string& name : doc.ReadSections()) ReadPreset(doc, name);

  const std::string before = slurp(path);
  ini.WriteInteger("fuzz", "speed", 123);
  if (ini.ReadInteger("fuzz", "speed", 0) != 123)
    throw std::logic_error("a written key does not read back");
  const std::string after = slurp(path);
  // Every line of the old file is still in the new one, in order.
  std::istringstream old(before);
  size_t from = 0;
  for (std::string line; std::getline(old, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t at = after.find(line, from);
    if (at == std::string::npos && line.find("speed") == std::string::npos)
      throw std::logic_error("a line was lost");
    if (at != std::string::npos) from = at;
  }
  std::remove(path.c_str());
  return 0;
}
