// Benchmark of skev. Generates deterministic workloads, then for each one
// times the real skev binary against an I/O floor (a program that does
// nothing but stream exactly the bytes skev's passes move), records skev's
// peak resident memory, and times the straightforward-marking build once.
//
//   skev_bench --skev PATH [--straightforward PATH] [--scratch DIR] [--runs N]
//              [--only NAME]
//
// The floor is this program started again as a child (`--floor [KiB]`, in
// the workload's directory), so both sides of the ratio pay for starting a
// process. One untimed run of skev per workload is held under ptrace at its
// exit, to read its peak resident memory (VmHWM) and the bytes it read and
// wrote (/proc/PID/io); those must equal the floor's plan exactly, which
// checks the pass count the plan assumes.

#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "skev_bench: %s\n", message.c_str());
  std::exit(1);
}

// ---------------------------------------------------------------------------
// Deterministic generation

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

// ---------------------------------------------------------------------------
// What a run must do: the copied block ranges of each include, their levels,
// the bytes every pass moves.

struct Range {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  int level = 0;
};

std::uint64_t fnv1a(std::uint64_t hash, const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}
constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ULL;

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

struct Workload {
  std::string title;
  std::string dir;
  std::string scene;
  std::vector<std::string> includes;
  bool compare_straightforward = false;
  int levels = 0;
  std::vector<std::vector<Range>> ranges;
  std::uint64_t scene_bytes = 0;
  std::uint64_t include_bytes = 0;
  std::vector<std::uint64_t> stage_bytes;  // the output with levels 0..k copied
  std::vector<std::uint64_t> stage_lines;
  std::uint64_t output_hash = kFnvBasis;

  // The first write, one rewrite per level of indirect use, and the rewrite
  // after which a reading finds nothing new; each is read back once.
  int writes() const { return levels + 2; }
  std::uint64_t stage(int write) const { return stage_bytes[std::min(write, levels)]; }
  std::uint64_t output_bytes() const { return stage_bytes[levels]; }
  std::uint64_t bytes_written() const {
    std::uint64_t sum = 0;
    for (int w = 0; w < writes(); ++w)
      sum += stage(w);
    return sum;
  }
  std::uint64_t bytes_read() const {
    return 2 * scene_bytes + include_bytes * (1 + static_cast<std::uint64_t>(writes())) +
           bytes_written();
  }
};

void write_file(const fs::path& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    fatal("cannot write " + path.string());
  }
}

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

Workload named(const char* title, const char* dir, const char* scene, bool compare) {
  Workload w;
  w.title = title;
  w.dir = dir;
  w.scene = scene;
  w.compare_straightforward = compare;
  return w;
}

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

Workload big_mesh(const fs::path& root) {
  Rng rng(0x3e5be002);
  Workload w = named("big mesh", "big-mesh", "bigmesh.pov", true);
  // 999 small declarations over 15 includes, and the mesh alone in the
  // eighth include.
  Library lib = make_library(999, 15, 1, rng);
  Declaration mesh;
  mesh.name = make_name(1000, "Msh", "Statue");
  mesh.vertices = kMeshVertices;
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

// ---------------------------------------------------------------------------
// The floor: run as `skev_bench --floor` in a workload's directory. It reads
// and writes what skev's passes read and write, in the same order, with
// plain streaming calls: the scene, each include (catalogue), the scene
// again, then per writing pass every include while the output is written
// with the blocks copied so far, and the output read back.

// Changed only to measure the floor itself at other sizes (--floor-chunk).
std::size_t kFloorChunk = 128 * 1024;

void floor_read(const char* name, char* buffer) {
  const int file = ::open(name, O_RDONLY | O_CLOEXEC);
  if (file < 0) fatal(std::string("floor: cannot open ") + name);
  ssize_t got;
  while ((got = ::read(file, buffer, kFloorChunk)) > 0) {
  }
  if (got < 0) fatal(std::string("floor: cannot read ") + name);
  ::close(file);
}

void floor_write_all(int file, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(file, data, size);
    if (put <= 0) fatal("floor: cannot write");
    data += put;
    size -= static_cast<std::size_t>(put);
  }
}

int run_floor() {
  struct Include {
    std::string name;
    std::vector<Range> ranges;
  };
  std::string scene;
  int writes = 0;
  std::vector<Include> includes;
  FILE* plan = std::fopen("floor.plan", "r");
  if (plan == nullptr) fatal("floor: no floor.plan");
  char text[4096];
  while (std::fgets(text, sizeof text, plan) != nullptr) {
    char word[16];
    char name[4000];
    Range r;
    if (std::sscanf(text, "range %" SCNu64 " %" SCNu64 " %d", &r.offset, &r.length, &r.level) ==
        3) {
      includes.back().ranges.push_back(r);
    } else if (std::sscanf(text, "%15s %3999s", word, name) == 2) {
      if (std::strcmp(word, "scene") == 0) scene = name;
      if (std::strcmp(word, "writes") == 0) writes = std::atoi(name);
      if (std::strcmp(word, "include") == 0) includes.push_back({name, {}});
    }
  }
  std::fclose(plan);

  const auto in = std::make_unique<char[]>(kFloorChunk);
  const auto out = std::make_unique<char[]>(kFloorChunk);
  floor_read(scene.c_str(), in.get());
  for (const Include& inc : includes)
    floor_read(inc.name.c_str(), in.get());
  floor_read(scene.c_str(), in.get());
  for (int w = 0; w < writes; ++w) {
    const int levels = writes - 2;
    const int stage = std::min(w, levels);
    const int file = ::open("floor.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0) fatal("floor: cannot create floor.out");
    std::size_t waiting = 0;
    const auto put = [&](const char* data, std::size_t size) {
      while (size > 0) {
        const std::size_t room = std::min(size, kFloorChunk - waiting);
        std::memcpy(out.get() + waiting, data, room);
        waiting += room;
        data += room;
        size -= room;
        if (waiting == kFloorChunk) {
          floor_write_all(file, out.get(), waiting);
          waiting = 0;
        }
      }
    };
    for (const Include& inc : includes) {
      const int source = ::open(inc.name.c_str(), O_RDONLY | O_CLOEXEC);
      if (source < 0) fatal("floor: cannot open " + inc.name);
      std::uint64_t at = 0;
      std::size_t next = 0;
      ssize_t got;
      while ((got = ::read(source, in.get(), kFloorChunk)) > 0) {
        const std::uint64_t end = at + static_cast<std::uint64_t>(got);
        while (next < inc.ranges.size() && inc.ranges[next].offset < end) {
          const Range& r = inc.ranges[next];
          const std::uint64_t from = std::max(r.offset, at);
          const std::uint64_t to = std::min(r.offset + r.length, end);
          if (r.level <= stage && from < to) put(in.get() + (from - at), to - from);
          if (r.offset + r.length > end) break;
          ++next;
        }
        at = end;
      }
      ::close(source);
    }
    floor_write_all(file, out.get(), waiting);
    ::close(file);
    floor_read("floor.out", in.get());
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Running a child

struct ChildRun {
  double seconds = 0;
  int status = -1;  // exit status, or -1 when it did not exit normally
};

double now_seconds() {
  timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::vector<char*> argv_of(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// A timed run: started in `dir` with standard input from /dev/null and
// standard output to console.out there.
ChildRun run_child(const std::vector<std::string>& args, const fs::path& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "console.out", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  std::vector<char*> argv = argv_of(args);
  ChildRun run;
  pid_t pid;
  const double start = now_seconds();
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) fatal("cannot start " + args[0] + ": " + std::strerror(spawned));
  int status = 0;
  while (::waitpid(pid, &status, 0) != pid) {
    if (errno != EINTR) fatal("waitpid failed");
  }
  run.seconds = now_seconds() - start;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// What the kernel knows of a process just before it ends.
struct Observed {
  int status = -1;
  bool stopped_at_exit = false;
  long peak_rss_kib = 0;  // VmHWM: the high-water mark of its own memory image
  std::uint64_t rchar = 0, wchar = 0, syscr = 0, syscw = 0;  // from /proc/PID/io
  bool have_io = false;
};

// Fields "Key: value" of a /proc file, for the keys asked for.
int read_proc_fields(const std::string& path,
                     std::initializer_list<std::pair<const char*, std::uint64_t*>> wanted) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return 0;
  int found = 0;
  char text[256];
  while (std::fgets(text, sizeof text, file) != nullptr) {
    for (const auto& [key, field] : wanted) {
      const std::size_t n = std::strlen(key);
      if (std::strncmp(text, key, n) == 0 && text[n] == ':') {
        *field = std::strtoull(text + n + 1, nullptr, 10);
        ++found;
      }
    }
  }
  std::fclose(file);
  return found;
}

// An untimed run under ptrace, stopped at its exit to read its peak memory
// and its I/O counts. wait4's ru_maxrss cannot serve here: it keeps the
// high-water mark of the image the child had before exec, which is a copy
// of this (much larger) program.
Observed observe_child(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<char*> argv = argv_of(args);
  const pid_t pid = ::fork();
  if (pid < 0) fatal("fork failed");
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (::chdir(dir.c_str()) != 0 || in < 0) ::_exit(126);
    const int out = ::open("console.out", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::close(in);
    ::close(out);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  Observed seen;
  int status = 0;
  bool first_stop = true;
  for (;;) {
    if (::waitpid(pid, &status, 0) != pid) {
      if (errno == EINTR) continue;
      fatal("waitpid failed");
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    int deliver = 0;
    if (first_stop && WSTOPSIG(status) == SIGTRAP) {
      // Stopped after exec: from here on, stop once more at the exit.
      first_stop = false;
      ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
               reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      const std::string proc = "/proc/" + std::to_string(pid);
      std::uint64_t hwm = 0;
      seen.stopped_at_exit = read_proc_fields(proc + "/status", {{"VmHWM", &hwm}}) == 1;
      seen.peak_rss_kib = static_cast<long>(hwm);
      seen.have_io = read_proc_fields(proc + "/io", {{"rchar", &seen.rchar},
                                                     {"wchar", &seen.wchar},
                                                     {"syscr", &seen.syscr},
                                                     {"syscw", &seen.syscw}}) == 4;
    } else {
      deliver = WSTOPSIG(status);
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  seen.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return seen;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> hash_file(const fs::path& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::vector<char> buffer(1 << 20);
  std::uint64_t hash = kFnvBasis;
  std::uint64_t size = 0;
  std::size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    hash = fnv1a(hash, buffer.data(), got);
    size += got;
  }
  std::fclose(file);
  return std::make_pair(hash, size);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string console_of(const fs::path& dir) {
  std::string text;
  if (FILE* file = std::fopen((dir / "console.out").c_str(), "rb")) {
    char buffer[512];
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    text.assign(buffer, got);
    std::fclose(file);
  }
  return text;
}

// A run of a skev binary must end normally with the expected output.
void check_skev_run(const std::string& binary, const Workload& w, const fs::path& dir, int status) {
  if (status != 0) {
    fatal(binary + " on " + w.title + " ended with status " + std::to_string(status) +
          "; console: " + console_of(dir));
  }
  const auto got = hash_file(dir / "skeved.inc");
  if (!got || got->first != w.output_hash || got->second != w.output_bytes()) {
    fatal(binary + " on " + w.title + ": skeved.inc is not the expected output");
  }
}

ChildRun run_skev(const std::string& binary, const Workload& w, const fs::path& dir) {
  const ChildRun run = run_child({binary, w.scene, "none.inc"}, dir);
  check_skev_run(binary, w, dir, run.status);
  return run;
}

ChildRun run_floor_child(const std::string& self, const Workload& w, const fs::path& dir) {
  ChildRun run = run_child({self, "--floor"}, dir);
  if (run.status != 0) fatal("the floor on " + w.title + " failed: " + console_of(dir));
  const auto got = hash_file(dir / "floor.out");
  if (!got || got->first != w.output_hash) fatal("the floor wrote the wrong bytes on " + w.title);
  return run;
}

struct Result {
  const Workload* w = nullptr;
  double skev = 0, floor = 0;
  std::optional<long> rss_kib;
  std::optional<double> straightforward;
  std::string io_check;
  bool io_ok = true;
};

double mib(std::uint64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

struct Options {
  std::string skev;
  std::string straightforward;
  fs::path scratch = "bench-scratch";
  int runs = 5;
  std::string only;
};

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) fatal("missing value after " + a);
      return argv[++i];
    };
    if (a == "--skev") {
      o.skev = value();
    } else if (a == "--straightforward") {
      o.straightforward = value();
    } else if (a == "--scratch") {
      o.scratch = value();
    } else if (a == "--runs") {
      o.runs = std::atoi(value().c_str());
    } else if (a == "--only") {
      o.only = value();
    } else {
      fatal("unknown option " + a +
            "\nusage: skev_bench --skev PATH [--straightforward PATH] [--scratch DIR] "
            "[--runs N] [--only big-scene|big-mesh|typical]");
    }
  }
  if (o.skev.empty()) fatal("--skev PATH is required");
  if (o.runs < 1) fatal("--runs must be at least 1");
  o.skev = fs::absolute(o.skev).string();
  if (!o.straightforward.empty()) o.straightforward = fs::absolute(o.straightforward).string();
  o.scratch = fs::absolute(o.scratch);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--floor") == 0) {
    if (argc == 3) kFloorChunk = std::strtoull(argv[2], nullptr, 10) * 1024;
    return run_floor();
  }
  const Options options = parse_options(argc, argv);
  const std::string self = fs::canonical("/proc/self/exe").string();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  // What starting the binary reads before it opens a file (the dynamic
  // loader reading libraries): taken off its read count below.
  fs::create_directories(options.scratch);
  const Observed idle = observe_child({options.skev}, options.scratch);

  std::vector<Workload> workloads;
  std::printf("Generating workloads in %s ...\n", options.scratch.c_str());
  using Maker = Workload (*)(const fs::path&);
  const std::pair<const char*, Maker> makers[] = {
      {"big-scene", big_scene}, {"big-mesh", big_mesh}, {"typical", typical}};
  for (const auto& [dir, make] : makers) {
    if (options.only.empty() || options.only == dir) workloads.push_back(make(options.scratch));
  }
  if (workloads.empty()) fatal("no workload named " + options.only);

  std::vector<Result> results;
  for (const Workload& w : workloads) {
    const fs::path dir = options.scratch / w.dir;
    std::printf(
        "\n%s: scene %.1f MiB, %zu includes %.1f MiB, skeved.inc %.1f MiB (%" PRIu64
        " lines), %d levels of indirect use: %d writing and %d reading passes of skeved.inc\n",
        w.title.c_str(), mib(w.scene_bytes), w.includes.size(), mib(w.include_bytes),
        mib(w.output_bytes()), w.stage_lines[w.levels], w.levels, w.writes(), w.writes());
    Result r;
    r.w = &w;
    // One untimed run of each first, so that both start from a warm page
    // cache; skev's is observed for its memory and its I/O.
    const Observed first = observe_child({options.skev, w.scene, "none.inc"}, dir);
    check_skev_run(options.skev, w, dir, first.status);
    if (first.stopped_at_exit) r.rss_kib = first.peak_rss_kib;
    run_floor_child(self, w, dir);
    std::vector<double> skev_times, floor_times;
    for (int i = 0; i < options.runs; ++i) {
      skev_times.push_back(run_skev(options.skev, w, dir).seconds);
      floor_times.push_back(run_floor_child(self, w, dir).seconds);
    }
    r.skev = median(skev_times);
    r.floor = median(floor_times);

    // Did skev move exactly the bytes of the plan, with the pass count
    // derived from the chain depth?
    if (first.have_io && idle.have_io) {
      const std::uint64_t read = first.rchar - idle.rchar;
      r.io_ok = read == w.bytes_read() && first.wchar == w.bytes_written();
      char text[256];
      std::snprintf(text, sizeof text,
                    "read %" PRIu64 " bytes in %" PRIu64 " calls, wrote %" PRIu64 " in %" PRIu64
                    " calls; plan: read %" PRIu64 ", write %" PRIu64 ": %s",
                    read, first.syscr, first.wchar, first.syscw, w.bytes_read(), w.bytes_written(),
                    r.io_ok ? "equal" : "DIFFERENT");
      r.io_check = text;
    } else {
      r.io_check = "bytes moved not checked: /proc/PID/io could not be read at the exit stop";
    }
    std::printf("  skev %s\n", r.io_check.c_str());
    std::printf("  skev runs (ms):");
    for (const double t : skev_times)
      std::printf(" %.1f", t * 1e3);
    std::printf("\n  floor runs (ms):");
    for (const double t : floor_times)
      std::printf(" %.1f", t * 1e3);
    std::printf("\n");

    if (w.compare_straightforward && !options.straightforward.empty()) {
      std::printf("  running skev-straightforward once ...\n");
      const ChildRun s = run_skev(options.straightforward, w, dir);
      r.straightforward = s.seconds;
      std::printf("  straightforward: %.2f s\n", s.seconds);
    }
    results.push_back(r);
  }

  std::printf("\n%-10s %10s %10s %6s %9s %17s %9s\n", "workload", "skev ms", "floor ms", "ratio",
              "RSS MiB", "straightforward s", "speed-up");
  for (const Result& r : results) {
    char plain[32] = "-", speedup[32] = "-", rss[32] = "n/a";
    if (r.rss_kib) std::snprintf(rss, sizeof rss, "%.2f", static_cast<double>(*r.rss_kib) / 1024.0);
    if (r.straightforward) {
      std::snprintf(plain, sizeof plain, "%.2f", *r.straightforward);
      std::snprintf(speedup, sizeof speedup, "%.0fx", *r.straightforward / r.skev);
    }
    std::printf("%-10s %10.1f %10.1f %6.2f %9s %17s %9s\n", r.w->title.c_str(), r.skev * 1e3,
                r.floor * 1e3, r.skev / r.floor, rss, plain, speedup);
  }
  std::printf(
      "(medians of %d runs; floor: the same reads and writes in %zu KiB calls, as a child "
      "process like skev)\n",
      options.runs, kFloorChunk / 1024);

  std::printf("\nTargets:\n");
  bool all_met = true;
  const auto report = [&](bool met, const std::string& what) {
    std::printf("  [%s] %s\n", met ? "met" : "MISSED", what.c_str());
    all_met = all_met && met;
  };
  long smallest_rss = 0, largest_rss = 0;
  for (const Result& r : results) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: skev at most 2x the floor (%.2fx)", r.w->title.c_str(),
                  r.skev / r.floor);
    report(r.skev <= 2 * r.floor, text);
    if (r.rss_kib) {
      std::snprintf(text, sizeof text, "%s: peak RSS at most 16 MiB (%.2f MiB)", r.w->title.c_str(),
                    static_cast<double>(*r.rss_kib) / 1024.0);
      report(*r.rss_kib <= 16 * 1024, text);
      smallest_rss = smallest_rss == 0 ? *r.rss_kib : std::min(smallest_rss, *r.rss_kib);
      largest_rss = std::max(largest_rss, *r.rss_kib);
    } else {
      std::printf("  [skipped] %s: peak RSS not measured (ptrace refused here)\n",
                  r.w->title.c_str());
    }
    if (r.w->compare_straightforward) {
      if (r.straightforward) {
        std::snprintf(text, sizeof text, "%s: at least 100x faster than straightforward (%.0fx)",
                      r.w->title.c_str(), *r.straightforward / r.skev);
        report(*r.straightforward >= 100 * r.skev, text);
      } else {
        std::printf("  [skipped] %s: speed-up not measured (no --straightforward binary)\n",
                    r.w->title.c_str());
      }
    }
    if (!r.io_ok) report(false, r.w->title + ": skev moved other bytes than the plan");
  }
  if (largest_rss > 0 && results.size() > 1) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "peak RSS does not grow with the files (spread %.2f MiB over all workloads, "
                  "at most 1 MiB)",
                  static_cast<double>(largest_rss - smallest_rss) / 1024.0);
    report(largest_rss - smallest_rss <= 1024, text);
  }
  std::printf(all_met ? "All targets met.\n" : "Some targets missed.\n");
  return 0;
}
