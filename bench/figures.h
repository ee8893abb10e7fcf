// The figures a bench hands to ./run bench: appended, a line each, to the
// file MEDSETTLE_BENCH_FIGURES names (nothing without it).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

struct Figure {
  std::string name, value, goal;
};

inline void AppendFigures(const std::vector<Figure> &figures) {
  const char *path = std::getenv("MEDSETTLE_BENCH_FIGURES");
  if (!path || !*path) return;
  FILE *out = std::fopen(path, "a");
  if (!out) return;
  for (const Figure &f : figures)
    std::fprintf(out, "figure\t%s\t%s\t%s\n", f.name.c_str(), f.value.c_str(), f.goal.c_str());
  std::fclose(out);
}

}  // namespace bench
