// SPDX-License-Identifier: GPL-2.0-or-later
// Build-time converter for the program's pictures. It rasterises the scene and the snowflake
// SVGs without anti-aliasing, checks every property the program relies on, and writes their run
// lists as C++ source, plus PNG views of both pictures; a second mode renders the icon PNGs.
//
//   picture_converter pictures SCENE.svg FLAKE.svg OUT.cpp PNG_DIR
//   picture_converter icon ICON.svg ICON_DIR SIZE...      (writes ICON_DIR/SIZE/weihnachten.png)
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kSceneWidth = 302;
constexpr int kSceneHeight = 460;
constexpr int kFlakeWidth = 39;
constexpr int kFlakeHeight = 43;
constexpr uint32_t kSceneHeader = 0x00CC0974;  // 4 bytes per pixel, width 302, height field 204
constexpr uint32_t kFlakeHeader = 0x002B013C;  // 4 bytes per pixel, width 39, height 43
constexpr size_t kSceneWords = 140002;
constexpr size_t kFlakeWords = 1678;
constexpr uint32_t kMagenta = 0xFF00FF;
constexpr uint32_t kWhite = 0xFFFFFF;
// The drawing of the scene stays inside these bounds; everything else is ground.
constexpr int kDrawLeft = 0, kDrawRight = 294, kDrawTop = 1, kDrawBottom = 454;
// Opaque snowflake pixels are pale enough to show on a mostly white scene.
constexpr int kFlakeRedMin = 125, kFlakeRedMax = 230;
constexpr int kFlakeGreenMin = 180, kFlakeGreenMax = 248;
constexpr int kFlakeBlueMin = 216, kFlakeBlueMax = 252;

struct PictureRun {
  uint32_t count;
  uint32_t word;
};

// Collects violations; prints the first few of each kind so the author can find them.
class Checker {
 public:
  explicit Checker(std::string source) : source_(std::move(source)) {}
  void Fail(const std::string& kind, const std::string& detail) {
    int& seen = counts_[kind];
    if (++seen <= 5) std::fprintf(stderr, "picture_converter: %s: %s: %s\n", source_.c_str(), kind.c_str(), detail.c_str());
    ok_ = false;
  }
  bool ok() const { return ok_; }
  void Summarise() const {
    for (const auto& [kind, n] : counts_)
      if (n > 5) std::fprintf(stderr, "picture_converter: %s: %s: %d cases in all\n", source_.c_str(), kind.c_str(), n);
  }

 private:
  std::string source_;
  std::map<std::string, int> counts_;
  bool ok_ = true;
};

std::string Hex(uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", word);
  return text;
}

std::string At(int x, int y) { return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

// Renders an SVG into a fresh ARGB32 surface of the given size. The SVG must declare exactly
// that size unless `scale_to_fit` is set (icons are drawn once and rendered at several sizes).
cairo_surface_t* Render(const std::string& path, int width, int height, bool antialias, bool on_white,
                        bool scale_to_fit) {
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &error);
  if (handle == nullptr) {
    std::fprintf(stderr, "picture_converter: %s: cannot load: %s\n", path.c_str(), error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return nullptr;
  }
  gdouble svg_width = 0, svg_height = 0;
  if (!scale_to_fit) {
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &svg_width, &svg_height) || svg_width != width ||
        svg_height != height) {
      std::fprintf(stderr, "picture_converter: %s: the drawing must declare width=\"%d\" height=\"%d\" (found %g x %g)\n",
                   path.c_str(), width, height, svg_width, svg_height);
      g_object_unref(handle);
      return nullptr;
    }
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  if (on_white) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  // Flat cartoon colours: no blended edge pixels. The SVGs ask for crispEdges as well, since
  // the renderer sets anti-aliasing per shape from that property.
  cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
  bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
  if (!drawn) {
    std::fprintf(stderr, "picture_converter: %s: cannot render: %s\n", path.c_str(), error ? error->message : "unknown error");
    if (error) g_error_free(error);
  }
  cairo_destroy(cr);
  g_object_unref(handle);
  cairo_surface_flush(surface);
  if (!drawn || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

// Reads a rendered surface as premultiplied 0xAARRGGBB words, row by row.
std::vector<uint32_t> Pixels(cairo_surface_t* surface) {
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    std::copy(row, row + width, pixels.begin() + static_cast<size_t>(y) * width);
  }
  return pixels;
}

// Builds the scene's words: header, 0x00RRGGBB pixels composited on white, zero tail.
bool SceneWords(const std::string& path, std::vector<uint32_t>& words) {
  cairo_surface_t* surface = Render(path, kSceneWidth, kSceneHeight, false, true, false);
  if (surface == nullptr) return false;
  const std::vector<uint32_t> pixels = Pixels(surface);
  cairo_surface_destroy(surface);
  words.assign(kSceneWords, 0);
  words[0] = kSceneHeader;
  for (size_t i = 0; i < pixels.size(); ++i) words[1 + i] = pixels[i] & 0x00FFFFFF;  // opaque: on white

  Checker check(path);
  for (int y = 0; y < kSceneHeight; ++y) {
    for (int x = 0; x < kSceneWidth; ++x) {
      const uint32_t pixel = words[1 + static_cast<size_t>(y) * kSceneWidth + x];
      const bool inside = x >= kDrawLeft && x <= kDrawRight && y >= kDrawTop && y <= kDrawBottom;
      if (!inside && pixel != kWhite)
        check.Fail("drawing outside columns 0..294 and rows 1..454", At(x, y) + " is " + Hex(pixel));
      if (pixel == kMagenta) check.Fail("the transparent colour 0xFF00FF in the opaque scene", At(x, y));
    }
  }
  if (words[138920] != kWhite) check.Fail("bottom-right pixel not white", At(301, 459));
  check.Summarise();
  return check.ok();
}

// Builds the snowflake's words: header, then the flake's opaque pixels on a 0xFF00FF field.
bool FlakeWords(const std::string& path, std::vector<uint32_t>& words) {
  cairo_surface_t* surface = Render(path, kFlakeWidth, kFlakeHeight, false, false, false);
  if (surface == nullptr) return false;
  const std::vector<uint32_t> pixels = Pixels(surface);
  cairo_surface_destroy(surface);
  words.assign(kFlakeWords, 0);
  words[0] = kFlakeHeader;
  Checker check(path);
  int opaque = 0;
  for (int y = 0; y < kFlakeHeight; ++y) {
    for (int x = 0; x < kFlakeWidth; ++x) {
      const uint32_t argb = pixels[static_cast<size_t>(y) * kFlakeWidth + x];
      const bool solid = (argb >> 24) == 0xFF;
      const uint32_t pixel = solid ? (argb & 0x00FFFFFF) : kMagenta;
      words[1 + static_cast<size_t>(y) * kFlakeWidth + x] = pixel;
      if (!solid) continue;
      ++opaque;
      if (y == 0 || y == kFlakeHeight - 1) check.Fail("flake on the first or last row", At(x, y));
      const int red = (pixel >> 16) & 0xFF, green = (pixel >> 8) & 0xFF, blue = pixel & 0xFF;
      if (red < kFlakeRedMin || red > kFlakeRedMax || green < kFlakeGreenMin || green > kFlakeGreenMax ||
          blue < kFlakeBlueMin || blue > kFlakeBlueMax)
        check.Fail("flake colour outside red 125..230, green 180..248, blue 216..252", At(x, y) + " is " + Hex(pixel));
    }
  }
  if (opaque == 0) check.Fail("empty flake", "no opaque pixel");
  check.Summarise();
  return check.ok();
}

std::vector<PictureRun> Runs(const std::vector<uint32_t>& words) {
  std::vector<PictureRun> runs;
  for (uint32_t word : words) {
    if (!runs.empty() && runs.back().word == word) {
      ++runs.back().count;
    } else {
      runs.push_back({1, word});
    }
  }
  return runs;
}

// Re-expands the runs and checks what the program relies on: exact cover, maximal runs, the
// header word on its own, top bytes 0.
bool CheckRuns(const char* name, const std::vector<PictureRun>& runs, const std::vector<uint32_t>& words) {
  Checker check(name);
  std::vector<uint32_t> expanded;
  for (size_t r = 0; r < runs.size(); ++r) {
    if (runs[r].count == 0) check.Fail("empty run", "run " + std::to_string(r));
    if (r > 0 && runs[r].word == runs[r - 1].word) check.Fail("runs not maximal", "run " + std::to_string(r));
    if ((runs[r].word >> 24) != 0) check.Fail("top byte not 0", "run " + std::to_string(r));
    expanded.insert(expanded.end(), runs[r].count, runs[r].word);
  }
  if (expanded != words) check.Fail("runs do not cover the array", std::to_string(expanded.size()) + " words");
  if (runs.empty() || runs[0].count != 1) check.Fail("header word not a run of its own", "run 0");
  check.Summarise();
  return check.ok();
}

void Report(const char* name, const std::vector<PictureRun>& runs, const std::vector<uint32_t>& words, size_t pixels) {
  size_t multi = 0, longest = 0;
  for (const PictureRun& run : runs) {
    if (run.count >= 2) ++multi;
    longest = std::max<size_t>(longest, run.count);
  }
  const std::set<uint32_t> colours(words.begin() + 1, words.begin() + 1 + pixels);
  std::printf("picture_converter: %s: %zu runs (%zu of 2 or more words, %zu single), longest %zu, %zu pixel colours\n",
              name, runs.size(), multi, runs.size() - multi, longest, colours.size());
}

void WriteRuns(std::ofstream& out, const char* name, const std::vector<PictureRun>& runs) {
  out << "const PictureRun " << name << "Runs[] = {\n";
  int column = 0;
  char text[40];
  for (const PictureRun& run : runs) {
    std::snprintf(text, sizeof text, "{%u,0x%06X},", run.count, run.word);
    out << text;
    if (++column == 8) {
      out << '\n';
      column = 0;
    }
  }
  if (column != 0) out << '\n';
  out << "};\nconst size_t " << name << "RunCount = " << runs.size() << ";\n\n";
}

// Writes `width` x `height` words starting at `first` as a PNG, each pixel scaled `zoom` times.
bool WritePng(const std::string& path, const std::vector<uint32_t>& words, size_t first, int width, int height, int zoom) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width * zoom, height * zoom);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height * zoom; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width * zoom; ++x) row[x] = words[first + static_cast<size_t>(y / zoom) * width + x / zoom];
  }
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) std::fprintf(stderr, "picture_converter: cannot write %s\n", path.c_str());
  return ok;
}

int ConvertPictures(const std::string& scene_svg, const std::string& flake_svg, const std::string& out_cpp,
                    const std::string& png_dir) {
  std::filesystem::remove(out_cpp);  // no stale source survives a failed check
  std::vector<uint32_t> scene, flake;
  const bool scene_ok = SceneWords(scene_svg, scene);
  const bool flake_ok = FlakeWords(flake_svg, flake);
  // The PNG views are written even when a check fails, so the fault can be looked at.
  std::filesystem::create_directories(png_dir);
  bool png_ok = true;
  if (!scene.empty()) {
    png_ok &= WritePng(png_dir + "/scene.png", scene, 1, kSceneWidth, kSceneHeight, 1);
    png_ok &= WritePng(png_dir + "/scene_3x.png", scene, 1, kSceneWidth, kSceneHeight, 3);
  }
  if (!flake.empty()) {
    png_ok &= WritePng(png_dir + "/snowflake.png", flake, 1, kFlakeWidth, kFlakeHeight, 1);
    png_ok &= WritePng(png_dir + "/snowflake_8x.png", flake, 1, kFlakeWidth, kFlakeHeight, 8);
  }
  if (!scene_ok || !flake_ok || !png_ok) return 1;

  const std::vector<PictureRun> flake_runs = Runs(flake);
  const std::vector<PictureRun> scene_runs = Runs(scene);
  if (!CheckRuns("SnowflakeImage", flake_runs, flake) || !CheckRuns("BackgroundPicture", scene_runs, scene)) return 1;
  Report("SnowflakeImage", flake_runs, flake, kFlakeWidth * kFlakeHeight);
  Report("BackgroundPicture", scene_runs, scene, kSceneWidth * kSceneHeight);

  const std::string temporary = out_cpp + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "// Generated by picture_converter from " << std::filesystem::path(scene_svg).filename().string() << " and "
        << std::filesystem::path(flake_svg).filename().string() << "; edit the drawings, not this file.\n"
        << "#include \"app/pictures.h\"\n\nnamespace kx::app {\n\n";
    WriteRuns(out, "Snowflake", flake_runs);
    WriteRuns(out, "Background", scene_runs);
    out << "}  // namespace kx::app\n";
    if (!out.flush()) {
      std::fprintf(stderr, "picture_converter: cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  std::filesystem::rename(temporary, out_cpp);
  return 0;
}

// The sizes a window carries as its own icon (the title bar, the task bar, Alt+Tab); the
// larger ones come from the installed icon theme.
constexpr int kWindowIconMax = 48;

// One size of the icon as C++ data: 0xAARRGGBB, not premultiplied, as the desktop's
// _NET_WM_ICON takes it.
void WriteIconData(std::ostream& out, cairo_surface_t* surface, int size) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  out << "const uint32_t kIcon" << size << "[" << size * size << "] = {";
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      uint32_t p;
      std::memcpy(&p, data + static_cast<ptrdiff_t>(y) * stride + x * 4, 4);
      const uint32_t a = p >> 24;
      uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (a != 0 && a != 255) {
        r = (r * 255 + a / 2) / a;
        g = (g * 255 + a / 2) / a;
        b = (b * 255 + a / 2) / a;
      }
      const uint32_t argb = (a << 24) | (std::min(r, 255u) << 16) | (std::min(g, 255u) << 8) | std::min(b, 255u);
      if ((y * size + x) % 8 == 0) out << "\n   ";
      char word[16];
      std::snprintf(word, sizeof word, " 0x%08X,", argb);
      out << word;
    }
  }
  out << "\n};\n";
}

// The icon keeps its anti-aliasing: it is scaled to small sizes, where soft edges read better.
// Beside the PNGs, ICON_DIR/program_icon.cpp holds the sizes up to kWindowIconMax as data.
int RenderIcons(const std::string& icon_svg, const std::string& icon_dir, const std::vector<int>& sizes) {
  std::ostringstream source;
  std::vector<int> window_sizes;
  source << "// SPDX-License-Identifier: GPL-2.0-or-later\n"
            "// Generated by picture_converter from icon.svg: the window's own icon sizes.\n"
            "#include \"app/pictures.h\"\n\nnamespace kx::app {\nnamespace {\n";
  for (int size : sizes) {
    cairo_surface_t* surface = Render(icon_svg, size, size, true, false, true);
    if (surface == nullptr) return 1;
    const std::string dir = icon_dir + "/" + std::to_string(size);
    std::filesystem::create_directories(dir);
    const bool ok = cairo_surface_write_to_png(surface, (dir + "/weihnachten.png").c_str()) == CAIRO_STATUS_SUCCESS;
    if (size <= kWindowIconMax) {
      WriteIconData(source, surface, size);
      window_sizes.push_back(size);
    }
    cairo_surface_destroy(surface);
    if (!ok) {
      std::fprintf(stderr, "picture_converter: cannot write %s/weihnachten.png\n", dir.c_str());
      return 1;
    }
  }
  source << "}  // namespace\n\nconst uint32_t* const kWindowIconImages[] = {";
  for (int size : window_sizes) source << "kIcon" << size << ", ";
  source << "nullptr};\nconst int kWindowIconSizes[] = {";
  for (int size : window_sizes) source << size << ", ";
  source << "0};\nconst int kWindowIconCount = " << window_sizes.size() << ";\n\n}  // namespace kx::app\n";
  std::ofstream out(icon_dir + "/program_icon.cpp", std::ios::binary);
  out << source.str();
  if (!out.flush()) {
    std::fprintf(stderr, "picture_converter: cannot write %s/program_icon.cpp\n", icon_dir.c_str());
    return 1;
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: picture_converter pictures SCENE.svg FLAKE.svg OUT.cpp PNG_DIR\n"
               "       picture_converter icon ICON.svg ICON_DIR SIZE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "pictures") return ConvertPictures(args[1], args[2], args[3], args[4]);
  if (args.size() >= 4 && args[0] == "icon") {
    std::vector<int> sizes;
    for (size_t i = 3; i < args.size(); ++i) {
      const int size = std::atoi(args[i].c_str());
      if (size < 1 || size > 1024) return Usage();
      sizes.push_back(size);
    }
    return RenderIcons(args[1], args[2], sizes);
  }
  return Usage();
}
