// Scenario driver for the frame table, which is process-wide: every argument is one command
// (words separated by blanks), run in order on a fresh table, each printing one line:
//   set N NAME | scaled N S NAME | load N NAME | read3 N PATH | read4 N PATH | update N
//                                              -> "<cmd> <result>"
//   mats N v1 ... v32                          -> "mats <result>"
//   slot N                                     -> "slot <flags> <name>|" then the matrix, the
//                                                 inverse, toCalcul and fromCalcul
//   to N | from N                              -> "<cmd> <result> m0 ... m15" (get_frame_to_calcul,
//                                                 get_calcul_to_frame; m starts as sixteen 7s)
//   pt|ptf|vec|vecf N x y z                    -> "<cmd> <result> x y z" (point_to_calcul,
//                                                 point_from_calcul, vector_to_calcul,
//                                                 vector_from_calcul)
//   pts|ptsf|vecs|vecsf N COUNT x y z ...      -> "<cmd> <result> x y z ..." (the counted forms)
//   fset SLOT NAME | fsets SLOT S NAME         -> "<cmd> <slot> <status>" (frame_set_f,
//                                                 frame_set_scaled_f; status starts as 777;
//                                                 NAME "-" is empty, "~K" a name of K letters)
//   fpt|fptf|fvec|fvecf SLOT x y z             -> "<cmd> <status> in: x y z out: x y z"
//   fpts|fptsf|fvecs|fvecsf SLOT N x y z ...   -> "<cmd> <status> x y z ..." (the copies)
//   fptsgen SLOT N                             -> "fptsgen <status> x y z ..." (frame_points_to_f
//                                                 of N triples (i mod 100, 1, 2); prints
//                                                 triples 0, 1, 32766, 32767, 32768 and N - 1)
//   fmto SLOT | fmfrom SLOT                    -> "<cmd> <status> m0 ... m15"
//   loaddirs FILE LIST                         -> "loaddirs <result>" (the directory
//                                                 configuration set)
// Numbers are printed with "%.9g".
#include "zonedata/frames.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/environ.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "platform/process.h"

ZLM_IDENT("frames.cpp ZLM")

using namespace zonedata;

namespace {

std::string num(double v) { return core::format("%.9g", v); }

std::string floats(const float* v, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += " " + num(v[i]);
  return out;
}

std::vector<float> parse_floats(const std::vector<std::string>& w, std::size_t from) {
  std::vector<float> v;
  for (std::size_t i = from; i < w.size(); ++i) v.push_back(std::strtof(w[i].c_str(), nullptr));
  return v;
}

std::string name_arg(const std::string& w) {
  if (w == "-") return "";
  if (w.size() > 1 && w[0] == '~') return std::string(std::size_t(std::atoi(w.c_str() + 1)), 'n');
  return w;
}

using OneFn = int (*)(int, float*);
using ManyFn = int (*)(int, std::int16_t, float*);
using OneF = void (*)(const int&, const float*, float*, int&);
using ManyF = void (*)(const int&, const int&, const float*, float*, int&);

std::string run(const std::vector<std::string>& w) {
  const std::string& c = w[0];
  auto arg = [&](std::size_t i) { return i < w.size() ? w[i] : std::string(); };
  auto iarg = [&](std::size_t i) { return std::atoi(arg(i).c_str()); };
  if (c == "set") return c + " " + std::to_string(set_frame(iarg(1), arg(2)));
  if (c == "scaled")
    return c + " " +
           std::to_string(set_frame_scaled(iarg(1), std::strtod(arg(2).c_str(), nullptr), arg(3)));
  if (c == "load") return c + " " + std::to_string(load_frame(iarg(1), arg(2)));
  if (c == "read3") return c + " " + std::to_string(read_frame3(arg(2), iarg(1)));
  if (c == "read4") return c + " " + std::to_string(read_frame4(arg(2), iarg(1)));
  if (c == "update") return c + " " + std::to_string(update_frames(iarg(1)));
  if (c == "mats") {
    std::vector<float> v = parse_floats(w, 2);
    v.resize(32, 0.0f);
    return c + " " + std::to_string(set_frame_matrices(iarg(1), v.data()));
  }
  if (c == "slot") {
    const FrameSlot* s = frame_slot(iarg(1));
    if (!s) return "slot none";
    return "slot " + std::to_string(s->flags) + " " + s->name + "|" + floats(s->matrix.m, 16) +
           " /" + floats(s->inverse.m, 16) + " /" + floats(s->toCalcul.m, 16) + " /" +
           floats(s->fromCalcul.m, 16);
  }
  if (c == "to" || c == "from") {
    Matrix4 m;
    for (float& x : m.m) x = 7.0f;
    const int r = c == "to" ? get_frame_to_calcul(iarg(1), m) : get_calcul_to_frame(iarg(1), m);
    return c + " " + std::to_string(r) + floats(m.m, 16);
  }
  const struct {
    const char* name;
    OneFn fn;
  } ones[] = {{"pt", point_to_calcul},
              {"ptf", point_from_calcul},
              {"vec", vector_to_calcul},
              {"vecf", vector_from_calcul}};
  for (const auto& o : ones)
    if (c == o.name) {
      std::vector<float> v = parse_floats(w, 2);
      v.resize(3, 0.0f);
      const int r = o.fn(iarg(1), v.data());
      return c + " " + std::to_string(r) + floats(v.data(), 3);
    }
  const struct {
    const char* name;
    ManyFn fn;
  } manys[] = {{"pts", points_to_calcul},
               {"ptsf", points_from_calcul},
               {"vecs", vectors_to_calcul},
               {"vecsf", vectors_from_calcul}};
  for (const auto& o : manys)
    if (c == o.name) {
      const int count = iarg(2);
      std::vector<float> v = parse_floats(w, 3);
      v.resize(std::size_t(count > 0 ? count : 0) * 3, 0.0f);
      const int r = o.fn(iarg(1), std::int16_t(count), v.data());
      return c + " " + std::to_string(r) + floats(v.data(), int(v.size()));
    }
  if (c == "fset" || c == "fsets") {
    int slot = iarg(1);
    int status = 777;
    if (c == "fset") {
      const std::string name = name_arg(arg(2)) + "   ";  // trailing blanks are dropped
      frame_set_f(slot, name.data(), int(name.size()), status);
    } else {
      const float s = std::strtof(arg(2).c_str(), nullptr);
      const std::string name = name_arg(arg(3)) + "   ";
      frame_set_scaled_f(slot, s, name.data(), int(name.size()), status);
    }
    return c + " " + std::to_string(slot) + " " + std::to_string(status);
  }
  const struct {
    const char* name;
    OneF fn;
  } onefs[] = {{"fpt", frame_point_to_f},
               {"fptf", frame_point_from_f},
               {"fvec", frame_vector_to_f},
               {"fvecf", frame_vector_from_f}};
  for (const auto& o : onefs)
    if (c == o.name) {
      std::vector<float> in = parse_floats(w, 2);
      in.resize(3, 0.0f);
      float out[3] = {-1.0f, -1.0f, -1.0f};
      int status = 777;
      o.fn(iarg(1), in.data(), out, status);
      return c + " " + std::to_string(status) + " in:" + floats(in.data(), 3) +
             " out:" + floats(out, 3);
    }
  const struct {
    const char* name;
    ManyF fn;
  } manyfs[] = {{"fpts", frame_points_to_f},
                {"fptsf", frame_points_from_f},
                {"fvecs", frame_vectors_to_f},
                {"fvecsf", frame_vectors_from_f}};
  for (const auto& o : manyfs)
    if (c == o.name) {
      const int n = iarg(2);
      std::vector<float> in = parse_floats(w, 3);
      in.resize(std::size_t(n > 0 ? n : 0) * 3, 0.0f);
      std::vector<float> out(in.size(), -1.0f);
      int status = 777;
      o.fn(iarg(1), n, in.data(), out.data(), status);
      return c + " " + std::to_string(status) + floats(out.data(), int(out.size()));
    }
  if (c == "fptsgen") {
    const int n = iarg(2);
    std::vector<float> in(std::size_t(n) * 3), out(in.size(), -1.0f);
    for (int i = 0; i < n; ++i) {
      in[std::size_t(3 * i)] = float(i % 100);
      in[std::size_t(3 * i + 1)] = 1.0f;
      in[std::size_t(3 * i + 2)] = 2.0f;
    }
    int status = 777;
    frame_points_to_f(iarg(1), n, in.data(), out.data(), status);
    std::string text = c + " " + std::to_string(status);
    for (int i : {0, 1, 32766, 32767, 32768, n - 1})
      if (i >= 0 && i < n) text += floats(out.data() + 3 * i, 3);
    return text;
  }
  if (c == "fmto" || c == "fmfrom") {
    Matrix4 m;
    for (float& x : m.m) x = 7.0f;
    int status = 777;
    if (c == "fmto")
      frame_matrix_to_f(iarg(1), m, status);
    else
      frame_matrix_from_f(iarg(1), m, status);
    return c + " " + std::to_string(status) + floats(m.m, 16);
  }
  if (c == "loaddirs")
    return c + " " + std::to_string(core::load_config_dirs(arg(1).c_str(), arg(2).c_str()));
  return "unknown " + c;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::istringstream in(argv[i]);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) continue;
    platform::write_stdout(run(words) + "\n");
  }
  platform::flush_stdout();
  platform::exit_process(0);
}
