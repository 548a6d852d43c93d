// Message and environment files: a message file loaded into a new set and over an existing
// one, then every section and entry looked up (with the resolution of references); the
// same bytes as the configuration file of an environment directory.
#include <cstdint>
#include <string>

#include "core/environ.h"
#include "core/messages.h"
#include "fuzz/fuzzkit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  const std::uint8_t mode = fuzzkit::head(data, size);
  const std::string& path = fuzzkit::memory_file(fuzzkit::rest(data, size));
  fuzzkit::guarded([&] {
    if (mode & 1) {
      core::load_config_file(path.c_str(), "");
      for (int n = 0; n < 8; ++n) core::config_file_entry("var", n);
      core::config_file_value("var", "A");
      core::config_file_value("path", "ENV");
      core::free_config_file();
      return;
    }
    core::MessageSet* set = core::load_messages(nullptr, path.c_str());
    if (mode & 2) set = core::load_messages(set, path.c_str());
    for (int i = 0; i < 64; ++i) {
      const char* name = core::section_name(set, i);
      if (!name) break;
      for (int e = 0; e < 64; ++e) {
        const char* text = core::section_entry(set, i, e);
        if (!text) break;
        std::string key(text);
        key = key.substr(0, key.find('='));
        while (!key.empty() && key.back() == ' ') key.pop_back();
        core::get_message(set, i, key.c_str());
        std::string source;
        core::entry_source(source, set, text);
      }
    }
    core::free_messages(set);
  });
  return 0;
}
