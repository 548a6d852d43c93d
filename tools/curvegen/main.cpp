// curvegen <file> <sample>[,<sample>...] [--commas] [--lf] [--split] [--dexp]
//          [--no-final-eol] [--cut=K] [--letter=K] [--type=T] [--count=N]
// Writes a curve entity file of the named sample entities (curvegen.h) in the syntax asked;
// --type and --count change the first entity's header. Exit code 0, or 2 for a bad
// argument or a file that cannot be written.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/curvegen/curvegen.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: curvegen <file> <sample>[,<sample>...] [options]\n");
    return 2;
  }
  curvegen::Syntax syntax;
  std::vector<curvegen::Lines> entities;
  std::string names = argv[2];
  for (std::size_t b = 0; b <= names.size();) {
    std::size_t e = names.find(',', b);
    if (e == std::string::npos) e = names.size();
    curvegen::Lines l = curvegen::sample(names.substr(b, e - b));
    if (l.empty()) {
      std::fprintf(stderr, "curvegen: unknown sample %s\n", names.substr(b, e - b).c_str());
      return 2;
    }
    entities.push_back(l);
    b = e + 1;
  }
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* key) { return std::atoi(a.substr(std::string(key).size()).c_str()); };
    if (a == "--commas") syntax.commas = true;
    else if (a == "--lf") syntax.crlf = false;
    else if (a == "--split") syntax.split = true;
    else if (a == "--dexp") syntax.d_exponent = true;
    else if (a == "--no-final-eol") syntax.final_newline = false;
    else if (a.rfind("--cut=", 0) == 0) syntax.cut_after = value("--cut=");
    else if (a.rfind("--letter=", 0) == 0) syntax.letter_line = value("--letter=");
    else if (a.rfind("--type=", 0) == 0) entities.front() = curvegen::with_type(entities.front(), value("--type="));
    else if (a.rfind("--count=", 0) == 0) entities.front() = curvegen::with_count(entities.front(), value("--count="));
    else {
      std::fprintf(stderr, "curvegen: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (!curvegen::write_file(argv[1], curvegen::render(curvegen::join(entities), syntax))) {
    std::fprintf(stderr, "curvegen: cannot write %s\n", argv[1]);
    return 2;
  }
  return 0;
}
