// refdrop: the reference drop-cutter as a command, for the generators and for checks by
// hand. It prints the height of the tip-radius centre of the tool dropped at one axis onto
// one piece of geometry, or "no contact".
//
//   refdrop R c ax ay point    x y z
//   refdrop R c ax ay segment  x y z  x y z
//   refdrop R c ax ay triangle x y z  x y z  x y z
//   refdrop R c ax ay polygon  x y z  x y z  x y z ...
//   refdrop R c ax ay plane    gx gy z0          (z = z0 + gx x + gy y)
//   refdrop R c ax ay sphere   cx cy cz radius
//   refdrop R c ax ay grid     nx ny [falling]   (nx * ny points "x y z" on standard input,
//                                                 row by row, x index running fastest)
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "core/ident.h"
#include "tools/refdrop/refdrop.h"

ZLM_IDENT("refdrop main.cpp ZLM")

namespace {

int usage(const char* why) {
  std::fprintf(stderr,
               "refdrop: %s\n"
               "usage: refdrop R c ax ay KIND NUMBERS...\n"
               "  point x y z | segment x y z x y z | triangle x y z x y z x y z\n"
               "  polygon x y z x y z x y z ... | plane gx gy z0 | sphere cx cy cz radius\n"
               "  grid nx ny [falling]   (the points \"x y z\" on standard input)\n",
               why);
  return 2;
}

bool number(const char* text, double& v) {
  char* end = nullptr;
  errno = 0;
  v = std::strtod(text, &end);
  return end != text && *end == '\0' && errno == 0;
}

bool numbers(char** first, int count, std::vector<double>& out) {
  out.resize(std::size_t(count));
  for (int i = 0; i < count; ++i)
    if (!number(first[i], out[std::size_t(i)])) return false;
  return true;
}

std::vector<refdrop::P3> points(const std::vector<double>& v) {
  std::vector<refdrop::P3> p;
  for (std::size_t i = 0; i + 2 < v.size(); i += 3) p.push_back({v[i], v[i + 1], v[i + 2]});
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) return usage("too few arguments");
  std::vector<double> head;
  if (!numbers(argv + 1, 4, head)) return usage("R, c, ax and ay must be numbers");
  const refdrop::Tool tool{head[0], head[1]};
  if (!(tool.R >= 0.0)) return usage("R must not be negative");
  const double ax = head[2], ay = head[3];
  const std::string kind = argv[5];
  const int rest = argc - 6;
  std::vector<double> v;
  double h = refdrop::NO_CONTACT;
  auto expect = [&](int n) { return rest == n && numbers(argv + 6, n, v); };
  if (kind == "point") {
    if (!expect(3)) return usage("point takes x y z");
    h = refdrop::drop_point(tool, ax, ay, points(v)[0]);
  } else if (kind == "segment") {
    if (!expect(6)) return usage("segment takes two points");
    const auto p = points(v);
    h = refdrop::drop_segment(tool, ax, ay, p[0], p[1]);
  } else if (kind == "triangle") {
    if (!expect(9)) return usage("triangle takes three points");
    const auto p = points(v);
    h = refdrop::drop_triangle(tool, ax, ay, p[0], p[1], p[2]);
  } else if (kind == "polygon") {
    if (rest < 9 || rest % 3 != 0 || !numbers(argv + 6, rest, v)) return usage("polygon takes three points or more");
    h = refdrop::drop_polygon(tool, ax, ay, points(v));
  } else if (kind == "plane") {
    if (!expect(3)) return usage("plane takes gx gy z0");
    h = refdrop::drop_plane(tool, ax, ay, v[0], v[1], v[2]);
  } else if (kind == "sphere") {
    if (!expect(4)) return usage("sphere takes cx cy cz radius");
    if (!(v[3] > 0.0)) return usage("the sphere's radius must be positive");
    h = refdrop::drop_sphere(tool, ax, ay, refdrop::P3{v[0], v[1], v[2]}, v[3]);
  } else if (kind == "grid") {
    const bool falling = rest == 3 && std::strcmp(argv[8], "falling") == 0;
    if (!(rest == 2 || falling) || !numbers(argv + 6, 2, v)) return usage("grid takes nx ny [falling]");
    if (v[0] < 1 || v[1] < 1 || v[0] > 1e6 || v[1] > 1e6 || v[0] * v[1] > 1e7 || v[0] != int(v[0]) ||
        v[1] != int(v[1]))
      return usage("grid counts must be whole numbers from 1");
    refdrop::Grid g;
    g.nx = int(v[0]);
    g.ny = int(v[1]);
    g.rising_diagonal = !falling;
    const std::size_t n = std::size_t(g.nx) * std::size_t(g.ny);
    g.points.resize(n);
    for (std::size_t k = 0; k < n; ++k)
      if (!(std::cin >> g.points[k].x >> g.points[k].y >> g.points[k].z)) {
        std::fprintf(stderr, "refdrop: the grid has fewer than %zu points on standard input\n", n);
        return 2;
      }
    h = refdrop::drop_grid(tool, ax, ay, g);
  } else {
    return usage("unknown kind");
  }
  if (h == refdrop::NO_CONTACT)
    std::printf("no contact\n");
  else
    std::printf("%.17g\n", h);
  return 0;
}
