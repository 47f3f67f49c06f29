// Generation of the benchmark's workloads. Every byte is a function of the
// seeds below, the same on every machine and library.
#include "workloads.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <unordered_map>

namespace skev_bench {
namespace {

// splitmix64: the same stream on every machine and library, unlike the
// standard distributions.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  std::size_t below(std::size_t n) { return static_cast<std::size_t>((next() >> 11) % n); }

  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

  // A decimal in [-whole, whole) with `decimals` digits after the point,
  // formatted without floating point so the bytes never depend on the library.
  std::string number(std::uint64_t whole, int decimals) {
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
      scale *= 10;
    const std::uint64_t span = 2 * whole * scale;
    const auto value =
        static_cast<std::int64_t>(below(span)) - static_cast<std::int64_t>(whole * scale);
    const auto magnitude = static_cast<std::uint64_t>(value < 0 ? -value : value);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%" PRIu64 ".%0*" PRIu64, value < 0 ? "-" : "",
                  magnitude / scale, decimals, magnitude % scale);
    return buffer;
  }

  std::string vector3(std::uint64_t whole, int decimals) {
    return "<" + number(whole, decimals) + ", " + number(whole, decimals) + ", " +
           number(whole, decimals) + ">";
  }

  template <typename T>
  void shuffle(std::vector<T>& items) {
    for (std::size_t i = items.size(); i > 1; --i)
      std::swap(items[i - 1], items[below(i)]);
  }

 private:
  std::uint64_t state_;
};

void line(std::string& out, std::string_view text) {
  out += text;
  out += "\r\n";
}

const char* const kKinds[] = {"Tex", "Pig", "Fin", "Nrm", "Mat", "Obj", "Col"};
const char* const kTypes[] = {"texture",  "pigment", "finish", "normal",
                              "material", "union",   "color"};
const char* const kWords[] = {"Oak",   "Pine",   "Walnut",  "Steel",  "Brass", "Copper",
                              "Glass", "Marble", "Granite", "Velvet", "Linen", "Chrome",
                              "Rust",  "Ivory",  "Ebony",   "Slate",  "Amber", "Jade",
                              "Coral", "Pearl",  "Sand",    "Moss",   "Ash",   "Birch",
                              "Cedar", "Maple",  "Teak",    "Onyx",   "Ruby",  "Silver"};
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

// Every name is Kind_Word_NNNN with a number unique in its workload, and only
// the number holds digits: so no name ever occurs inside another, and which
// declarations a scene uses is exactly what the generator decides.
struct Declaration {
  std::string name;
  int kind = 0;
  int level = -1;             // how many steps of indirect use from the scene; -1: unused
  std::vector<int> children;  // the declarations its block uses, one level deeper
  std::size_t vertices = 0;   // a mesh block of this many vertex lines
};

struct Library {
  std::vector<Declaration> decls;
  std::vector<std::vector<int>> files;  // per include file, its declarations in order
  std::vector<std::vector<int>> by_level;
  int levels = 0;  // deepest level of indirect use
};

std::string make_name(int id, const char* kind, const char* word) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s_%s_%04d", kind, word, id);
  return buffer;
}

// `used[k]` declarations at level k, spread at random over the library; each
// one below level 0 is used by one of the level above.
void assign_levels(Library& lib, const std::vector<int>& used, Rng& rng,
                   std::vector<int> first = {}) {
  std::vector<int> order;
  for (int id = 0; id < static_cast<int>(lib.decls.size()); ++id) {
    if (std::find(first.begin(), first.end(), id) == first.end()) order.push_back(id);
  }
  rng.shuffle(order);
  order.insert(order.begin(), first.begin(), first.end());
  std::size_t next = 0;
  lib.by_level.assign(used.size(), {});
  for (std::size_t level = 0; level < used.size(); ++level) {
    for (int i = 0; i < used[level]; ++i) {
      const int id = order[next++];
      lib.decls[id].level = static_cast<int>(level);
      lib.by_level[level].push_back(id);
      if (level > 0) {
        const std::vector<int>& parents = lib.by_level[level - 1];
        lib.decls[parents[static_cast<std::size_t>(i) % parents.size()]].children.push_back(id);
      }
    }
  }
  lib.levels = static_cast<int>(used.size()) - 1;
}

// Declarations 0.. in order over `files` include files, the first ones
// taking one more when they do not divide evenly.
Library make_library(int count, int files, int first_id, Rng& rng) {
  Library lib;
  for (int i = 0; i < count; ++i) {
    Declaration d;
    d.kind = static_cast<int>(rng.below(kKindCount));
    d.name = make_name(first_id + i, kKinds[d.kind], kWords[rng.below(kWordCount)]);
    lib.decls.push_back(std::move(d));
  }
  int id = 0;
  for (int f = 0; f < files; ++f) {
    const int here = count / files + (f < count % files ? 1 : 0);
    lib.files.emplace_back();
    for (int i = 0; i < here; ++i)
      lib.files.back().push_back(id++);
  }
  return lib;
}

std::string filler_line(Rng& rng) {
  switch (rng.below(7)) {
    case 0:
      return "  pigment { color rgb " + rng.vector3(1, 3) + " }";
    case 1:
      return "  finish { ambient " + rng.number(1, 2) + " diffuse " + rng.number(1, 2) + " }";
    case 2:
      return "  normal { bumps " + rng.number(1, 2) + " scale " + rng.number(2, 3) + " }";
    case 3:
      return "  translate " + rng.vector3(20, 2);
    case 4:
      return "  rotate " + rng.vector3(180, 1);
    case 5:
      return "  box { " + rng.vector3(5, 2) + ", " + rng.vector3(5, 2) + " }";
    default:
      return "  scale " + rng.number(4, 3);
  }
}

// A line that uses `name` by the marking rule: followed by a blank or the end.
std::string use_line(const std::string& name, Rng& rng) {
  switch (rng.below(4)) {
    case 0:
      return "  texture { " + name + " }";
    case 1:
      return "  object { " + name + " translate " + rng.vector3(10, 2) + " }";
    case 2:
      return "  pigment { " + name + " scale " + rng.number(3, 2) + " }";
    default:
      return "  material " + name;
  }
}

// A line that mentions names without using them: each is followed by
// another character than a blank.
std::string mention_line(const std::string& a, const std::string& b, Rng& rng) {
  if (rng.chance(50)) return "  // after " + a + ", before " + b + ";";
  return "  // " + a + "{} or " + b + "}";
}

void append_mesh(std::string& out, const Declaration& d, const Library& lib, Rng& rng) {
  line(out, "#declare " + d.name + " = mesh2 {");
  line(out, "  vertex_vectors {");
  line(out, "    " + std::to_string(d.vertices) + ",");
  // A million lines: formatted by hand into one buffer.
  for (std::size_t i = 0; i < d.vertices; ++i) {
    out += "    ";
    out += rng.vector3(50, 6);
    if (i + 1 < d.vertices) out += ",";
    out += "\r\n";
  }
  line(out, "  }");
  line(out, "  face_indices { 1, <0, 1, 2> }");
  for (const int child : d.children)
    line(out, "  texture { " + lib.decls[child].name + " }");
  line(out, "}");
  line(out, "");
}

void append_block(std::string& out, const Declaration& d, const Library& lib, Rng& rng,
                  bool last_in_file) {
  if (d.vertices > 0) {
    append_mesh(out, d, lib, rng);
    return;
  }
  const auto any_name = [&] { return lib.decls[rng.below(lib.decls.size())].name; };
  if (d.children.empty() && rng.chance(20)) {
    // One line; the next declaration may follow without an empty line.
    line(out, "#declare " + d.name + " = color rgb " + rng.vector3(1, 3) + ";");
    if (!last_in_file && rng.chance(50)) line(out, "");
    return;
  }
  line(out, "#declare " + d.name + " = " + kTypes[d.kind] + " {");
  const std::size_t fillers = 1 + rng.below(5);
  for (std::size_t i = 0; i < fillers; ++i)
    line(out, filler_line(rng));
  for (const int child : d.children)
    line(out, use_line(lib.decls[child].name, rng));
  // Further uses that change nothing: of names the scene uses already, or,
  // in a block that is never copied, of anything.
  const std::size_t extra = rng.below(3);
  for (std::size_t i = 0; i < extra; ++i) {
    if (d.level >= 0) {
      const std::vector<int>& direct = lib.by_level[0];
      line(out, use_line(lib.decls[direct[rng.below(direct.size())]].name, rng));
    } else {
      line(out, use_line(any_name(), rng));
    }
  }
  if (rng.chance(40)) line(out, mention_line(any_name(), any_name(), rng));
  line(out, "}");
  if (!last_in_file || rng.chance(50)) line(out, "");
}

std::string include_text(const Library& lib, const std::string& file_name, int file, Rng& rng) {
  std::string out;
  line(out, "// " + file_name + ": generated for the skev benchmark");
  line(out, "");
  const std::vector<int>& ids = lib.files[file];
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (rng.chance(25)) line(out, "// " + std::string(kWords[rng.below(kWordCount)]) + ", variant");
    append_block(out, lib.decls[ids[i]], lib, rng, i + 1 == ids.size());
  }
  return out;
}

// A scene of `total` lines that uses every level-0 declaration, spread over
// the whole file, and mentions others without using them.
std::string scene_text(const Library& lib, const std::vector<std::string>& includes,
                       std::size_t total, Rng& rng) {
  std::vector<std::string> head = {"// generated for the skev benchmark", "#version 3.7;"};
  for (const std::string& name : includes)
    head.push_back("#include \"" + name + "\"");
  head.push_back("global_settings { assumed_gamma 1.0 }");
  head.push_back("camera { location <0, 2, -5> look_at <0, 1, 0> }");
  head.push_back("light_source { <10, 20, -10> color rgb <1, 1, 1> }");
  std::string out;
  for (const std::string& text : head)
    line(out, text);
  const std::vector<int>& direct = lib.by_level[0];
  const auto used = [&] { return lib.decls[direct[rng.below(direct.size())]].name; };
  const auto any = [&] { return lib.decls[rng.below(lib.decls.size())].name; };
  const std::size_t body = total - head.size();
  const std::size_t step = body / direct.size();
  std::size_t covered = 0;
  for (std::size_t i = 0; i < body; ++i) {
    if (covered < direct.size() && i == covered * step) {
      line(out, "object { " + lib.decls[direct[covered++]].name + " rotate y*" +
                    std::to_string(rng.below(360)) + " }");
      continue;
    }
    const std::size_t pick = rng.below(100);
    if (pick < 15) {
      line(out, "object { " + used() + " translate " + rng.vector3(100, 2) + " rotate y*" +
                    std::to_string(rng.below(360)) + " }");
    } else if (pick < 25) {
      line(out, "  texture { " + used() + " scale " + rng.number(5, 2) + " }");
    } else if (pick < 45) {
      line(out, "sphere { " + rng.vector3(100, 2) + ", " + rng.number(3, 2) +
                    " pigment { color rgb " + rng.vector3(1, 3) + " } }");
    } else if (pick < 50) {
      line(out, mention_line(any(), any(), rng));
    } else if (pick < 55) {
      line(out, "  material {" + any() + "}");
    } else if (pick < 60) {
      line(out, "#declare Local_" + std::to_string(i) + " = " + used());
    } else if (pick < 70) {
      line(out, "union { object { " + used() + " } object { " + used() + " translate x*" +
                    rng.number(9, 2) + " } }");
    } else if (pick < 75) {
      line(out, "");
    } else if (pick < 85) {
      line(out, "  }");
    } else {
      line(out, "box { " + rng.vector3(50, 2) + ", " + rng.vector3(50, 2) + " texture { " + used() +
                    " } }");
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// What a run must do: the copied block ranges of each include, their levels,
// the bytes every pass moves.

std::uint64_t fnv1a(std::uint64_t hash, const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

namespace {

// The blocks skev copies from `text`, by the copier's rule: a line holding
// "#declare" and what follows it, up to and including the first empty line,
// or up to the next "#declare" line, or to the end. All lines end in CR LF.
std::vector<Range> copied_blocks(const std::string& text,
                                 const std::unordered_map<std::string, int>& level_of) {
  struct Line {
    std::uint64_t offset, length;  // length without CR LF
  };
  std::vector<Line> lines;
  for (std::uint64_t at = 0; at < text.size();) {
    const std::size_t cr = text.find("\r\n", at);
    if (cr == std::string::npos) fatal("generated text without a final CR LF");
    lines.push_back({at, cr - at});
    at = cr + 2;
  }
  const auto view = [&](std::size_t i) {
    return std::string_view(text).substr(lines[i].offset, lines[i].length);
  };
  std::vector<Range> ranges;
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::size_t p = view(i).find("#declare");
    if (p == std::string_view::npos) {
      ++i;
      continue;
    }
    std::string_view rest = view(i).substr(std::min(view(i).size(), p + 9));
    const std::string name(rest.substr(0, rest.find(' ')));
    std::size_t end = i + 1;
    while (end < lines.size() && view(end).find("#declare") == std::string_view::npos) {
      ++end;
      if (view(end - 1).empty()) break;
    }
    const auto found = level_of.find(name);
    if (found != level_of.end() && found->second >= 0) {
      const std::uint64_t to = end < lines.size() ? lines[end].offset : text.size();
      ranges.push_back({lines[i].offset, to - lines[i].offset, found->second});
    }
    i = end;
  }
  return ranges;
}

}  // namespace

void write_file(const fs::path& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    fatal("cannot write " + path.string());
  }
}

namespace {

// Writes the scene, the includes and the floor's plan, and works out what a
// run must produce.
void lay_out(Workload& w, const fs::path& root, const Library& lib, const std::string& scene,
             const std::vector<std::string>& include_texts) {
  const fs::path dir = root / w.dir;
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::unordered_map<std::string, int> level_of;
  for (const Declaration& d : lib.decls)
    level_of[d.name] = d.level;
  w.levels = lib.levels;
  w.scene_bytes = scene.size();
  write_file(dir / w.scene, scene);
  w.stage_bytes.assign(static_cast<std::size_t>(w.levels) + 1, 0);
  w.stage_lines.assign(static_cast<std::size_t>(w.levels) + 1, 0);
  std::string plan = "scene " + w.scene + "\nwrites " + std::to_string(w.writes()) + "\n";
  for (std::size_t f = 0; f < w.includes.size(); ++f) {
    const std::string& text = include_texts[f];
    write_file(dir / w.includes[f], text);
    w.include_bytes += text.size();
    w.ranges.push_back(copied_blocks(text, level_of));
    plan += "include " + w.includes[f] + "\n";
    for (const Range& r : w.ranges.back()) {
      plan += "range " + std::to_string(r.offset) + " " + std::to_string(r.length) + " " +
              std::to_string(r.level) + "\n";
      const auto lines = static_cast<std::uint64_t>(
          std::count(text.begin() + static_cast<std::ptrdiff_t>(r.offset),
                     text.begin() + static_cast<std::ptrdiff_t>(r.offset + r.length), '\n'));
      for (int k = r.level; k <= w.levels; ++k) {
        w.stage_bytes[k] += r.length;
        w.stage_lines[k] += lines;
      }
      w.output_hash = fnv1a(w.output_hash, text.data() + r.offset, r.length);
    }
  }
  // The pass count below holds only when each level adds lines to the output.
  for (int k = 1; k <= w.levels; ++k) {
    if (w.stage_lines[k] <= w.stage_lines[k - 1]) fatal(w.title + ": a level adds no lines");
  }
  write_file(dir / "floor.plan", plan);
}

Workload named(const std::string& title, const std::string& dir, const std::string& scene,
               bool compare) {
  Workload w;
  w.title = title;
  w.dir = dir;
  w.scene = scene;
  w.compare_straightforward = compare;
  return w;
}

}  // namespace

Workload big_scene(const fs::path& root) {
  Rng rng(0x5ce4e001);
  Workload w = named("big scene", "big-scene", "bigscene.pov", true);
  Library lib = make_library(1000, 16, 1, rng);
  // A third used: 153 by the scene, the rest in chains up to three levels
  // of indirect use deep.
  assign_levels(lib, {153, 80, 60, 40}, rng);
  std::vector<std::string> texts;
  for (int f = 0; f < 16; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "bs_lib%02d.inc", f + 1);
    w.includes.push_back(name);
    texts.push_back(include_text(lib, name, f, rng));
  }
  lay_out(w, root, lib, scene_text(lib, w.includes, 200000, rng), texts);
  return w;
}

constexpr std::size_t kMeshVertices = 1000000;

namespace {

Workload mesh_workload(const fs::path& root, const std::string& title, const std::string& dir,
                       std::size_t vertices) {
  Rng rng(0x3e5be002);
  Workload w = named(title, dir, "bigmesh.pov", true);
  // 999 small declarations over 15 includes, and the mesh alone in the
  // eighth include.
  Library lib = make_library(999, 15, 1, rng);
  Declaration mesh;
  mesh.name = make_name(1000, "Msh", "Statue");
  mesh.vertices = vertices;
  lib.decls.push_back(mesh);
  const int mesh_id = static_cast<int>(lib.decls.size()) - 1;
  lib.files.insert(lib.files.begin() + 7, std::vector<int>{mesh_id});
  // The scene uses the mesh and 30 small ones; the mesh uses a texture,
  // and nine more are used by small ones.
  assign_levels(lib, {31, 10}, rng, {mesh_id});
  std::vector<std::string> texts;
  for (int f = 0; f < 16; ++f) {
    char name[32];
    if (f == 7) {
      std::snprintf(name, sizeof name, "bm_statue.inc");
    } else {
      std::snprintf(name, sizeof name, "bm_lib%02d.inc", f + 1);
    }
    w.includes.push_back(name);
    texts.push_back(include_text(lib, name, f, rng));
  }
  lay_out(w, root, lib, scene_text(lib, w.includes, 300, rng), texts);
  return w;
}

}  // namespace

Workload big_mesh(const fs::path& root) {
  return mesh_workload(root, "big mesh", "big-mesh", kMeshVertices);
}

Workload scaled_mesh(const fs::path& root, int factor) {
  return mesh_workload(root, "big mesh x" + std::to_string(factor),
                       "big-mesh-x" + std::to_string(factor),
                       kMeshVertices * static_cast<std::size_t>(factor));
}

Workload typical(const fs::path& root) {
  Rng rng(0x7e1ca003);
  Workload w = named("typical", "typical", "typical.pov", false);
  Library lib = make_library(800, 8, 1, rng);
  assign_levels(lib, {20, 12, 8}, rng);
  std::vector<std::string> texts;
  for (int f = 0; f < 8; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "ty_lib%d.inc", f + 1);
    w.includes.push_back(name);
    texts.push_back(include_text(lib, name, f, rng));
  }
  lay_out(w, root, lib, scene_text(lib, w.includes, 300, rng), texts);
  return w;
}

}  // namespace skev_bench
