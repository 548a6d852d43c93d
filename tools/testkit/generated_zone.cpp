/*
 * Makes a zone in a folder of its own, either by running zonegen there or by copying the tree of
 * another zone. In both cases the outcome is one list of NAME=value entries with two paths, and
 * every later run starts in the zone's folder with that list. A caller learns of a failure from
 * the exit code in generated(), as the constructors throw nothing of their own.
 */
#include "tools/testkit/generated_zone.h"

#include <utility>

#include "platform/fs.h"
#include "tools/testkit/lines.h"

namespace testkit {

GeneratedZone::GeneratedZone(std::vector<std::string> args) {
  args.insert(args.begin(), {"--root", root_.path()});
  generated_ = testkit::run("zonegen", args);
  for (std::string& line : lines(generated_.out))
    if (!line.empty()) env_.push_back(std::move(line));
  // value() searches env_, so the printed lines must be stored first.
  zone_ = value("ZLMZONE");
  std::string number = read_bytes(zone_ + "/workzone.num");
  // Keeps the first line: "7\r\n" gives "7", and a file without a line end is kept whole, as npos
  // takes everything.
  number = number.substr(0, number.find_first_of("\r\n"));
  tmp_ = value("ZLMTMP") + "/" + number;
}

namespace {

// The files and folders under `from` copied to the existing folder `to`; false on a failure.
bool copy_tree(const std::string& from, const std::string& to) {
  const auto names = platform::list_directory(from);
  if (!names) return false;
  for (const std::string& n : *names) {
    if (n == "." || n == "..") continue;
    const std::string src = from + "/" + n, dst = to + "/" + n;
    if (platform::is_directory(src)) {
      if (!platform::make_directory(dst) || !copy_tree(src, dst)) return false;
    } else if (!write_bytes(dst, read_bytes(src))) {
      return false;
    }
  }
  return true;
}

// `path` with a leading `from` (a whole folder name) replaced by `to`.
std::string moved(const std::string& path, const std::string& from, const std::string& to) {
  // The character after the prefix must end the path or be a slash: with `from` "/tmp/zt.9.1",
  // "/tmp/zt.9.1/zone" is moved and "/tmp/zt.9.12" stays.
  if (path.compare(0, from.size(), from) == 0 && (path.size() == from.size() || path[from.size()] == '/'))
    return to + path.substr(from.size());
  return path;
}

}  // namespace

GeneratedZone::GeneratedZone(CopyOf copy) : generated_(copy.from.generated_) {
  const std::string& from = copy.from.root();
  // A failed copy replaces the exit code taken from the other zone, so checking generated() covers
  // both ways of making a zone.
  if (!copy_tree(from, root())) generated_.exit_code = -1;
  for (const std::string& e : copy.from.env_) {
    const std::size_t eq = e.find('=');
    env_.push_back(eq == std::string::npos ? e : e.substr(0, eq + 1) + moved(e.substr(eq + 1), from, root()));
  }
  zone_ = moved(copy.from.zone_, from, root());
  tmp_ = moved(copy.from.tmp_, from, root());
}

std::string GeneratedZone::value(const std::string& name) const {
  // The "=" is part of the comparison, so "ZLMT" does not find "ZLMTMP=...". The first match wins
  // over a later add_env of that name.
  for (const std::string& e : env_)
    if (e.compare(0, name.size() + 1, name + "=") == 0) return e.substr(name.size() + 1);
  return {};
}

platform::RunResult GeneratedZone::run(const char* program) const {
  return testkit::run(program, {}, env_, zone_);
}

}  // namespace testkit
