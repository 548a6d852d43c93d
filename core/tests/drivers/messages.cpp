// Scenario driver for message files: messages <command>...
//
// The commands run in order on one set (null at start):
//   early            the earlier build's load-error texts
//   trace            trace lines on (they go to standard output)
//   new              the set becomes an empty set from new_messages
//   load FILE        the set becomes load_messages(set, FILE)
//   get SECTION KEY  prints "[SECTION] KEY -> value", or "-> null"
//   dump             prints every section and the text and source of every entry
//   put SECTION TEXT put_parameter into the named section (appended when missing)
//   mode N           parameter_mode(N)
//   store FILE       store_messages; prints "store -> result"
//   params FILE      store_parameters; prints "params -> result"
// Messages go to standard error through the hooks; a fatal load error ends the process
// with exit code 255.
#include <cstdlib>
#include <string>

#include "core/hooks.h"
#include "core/messages.h"
#include "core/profile.h"
#include "platform/process.h"

using namespace core;

namespace {

void say(const std::string& line) { platform::write_stdout(line + "\n"); }

void dump(const MessageSet* set) {
  if (!set) {
    say("(no set)");
    return;
  }
  for (int i = 0; const char* name = section_name(set, i); ++i) {
    say("[" + std::string(name) + "]");
    for (int j = 0; const char* text = section_entry(set, i, j); ++j) {
      std::string src;
      entry_source(src, set, text);
      say("  " + std::to_string(j) + ": " + text + " | " + src);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  MessageSet* set = nullptr;
  for (int a = 1; a < argc; ++a) {
    std::string cmd = argv[a];
    auto arg = [&]() -> const char* {
      if (a + 1 >= argc) {
        platform::write_stderr("missing argument of " + cmd + "\n");
        platform::exit_process(2);
      }
      return argv[++a];
    };
    if (cmd == "early") {
      Profile p = profile();
      p.early_message_texts = true;
      set_profile(p);
    } else if (cmd == "trace") {
      set_trace(1);
    } else if (cmd == "new") {
      set = new_messages();
    } else if (cmd == "load") {
      set = load_messages(set, arg());
    } else if (cmd == "get") {
      const char* section = arg();
      const char* key = arg();
      const char* v = get_message(set, find_section(set, section), key);
      say("[" + std::string(section) + "] " + key + " -> " + (v ? v : "null"));
    } else if (cmd == "dump") {
      dump(set);
    } else if (cmd == "put") {
      const char* section = arg();
      const char* text = arg();
      if (!set) set = new_messages();
      int r = put_parameter(set, get_section(set, section), text);
      if (r != 0) say("put -> " + std::to_string(r));
    } else if (cmd == "mode") {
      parameter_mode(std::atoi(arg()));
    } else if (cmd == "store") {
      say("store -> " + std::to_string(store_messages(set, arg())));
    } else if (cmd == "params") {
      say("params -> " + std::to_string(store_parameters(set, arg())));
    } else {
      platform::write_stderr("unknown command " + cmd + "\n");
      return 2;
    }
  }
  return 0;
}
