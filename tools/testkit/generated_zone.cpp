#include "tools/testkit/generated_zone.h"

#include <utility>

#include "tools/testkit/lines.h"

namespace testkit {

GeneratedZone::GeneratedZone(std::vector<std::string> args) {
  args.insert(args.begin(), {"--root", root_.path()});
  generated_ = testkit::run("zonegen", args);
  for (std::string& line : lines(generated_.out))
    if (!line.empty()) env_.push_back(std::move(line));
  zone_ = value("ZLMZONE");
  std::string number = read_bytes(zone_ + "/workzone.num");
  number = number.substr(0, number.find_first_of("\r\n"));
  tmp_ = value("ZLMTMP") + "/" + number;
}

std::string GeneratedZone::value(const std::string& name) const {
  for (const std::string& e : env_)
    if (e.compare(0, name.size() + 1, name + "=") == 0) return e.substr(name.size() + 1);
  return {};
}

platform::RunResult GeneratedZone::run(const char* program) const {
  return testkit::run(program, {}, env_, zone_);
}

}  // namespace testkit
