/*
 * Turns a LOGFONT and a string into rasterised glyphs with GDI-like metrics. A request is reduced
 * to a name and style, resolved through fontconfig to a primary and a fallback face, sized as an
 * Instance, and its glyphs are rendered by FreeType on first use and then kept. Faces live until
 * everything is released, while sized instances are evicted least recently used first. Eviction
 * happens at the start of Metrics and Shape, before the instance is looked up, so it can't free
 * glyphs of the run being built. All of this state is shared and unguarded here: the caller holds
 * the engine's lock.
 */
#include "raster/FontEngine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/Codepage.h"

namespace orvraster {

namespace {

// The face name exactly as it arrived (up to 32 bytes) with the style asked for.
struct NameKey {
  // Not null-terminated: only the first `length` bytes count in comparison and hashing.
  char bytes[LF_FACESIZE];
  uint8_t length;
  bool bold;
  bool italic;
  bool operator==(const NameKey& o) const {
    return length == o.length && bold == o.bold && italic == o.italic &&
           std::memcmp(bytes, o.bytes, length) == 0;
  }
};

// The height keeps its sign, since 16 asks for a cell and -16 for an em: they are two instances.
struct InstanceKey {
  NameKey name;
  int32_t height;
  bool operator==(const InstanceKey& o) const { return height == o.height && name == o.name; }
};

// FNV-1a's step, xor then multiply, so byte order matters. Passing an earlier result as h
// continues a hash.
size_t HashBytes(const char* p, size_t n, size_t h = 1469598103934665603ull) {
  for (size_t i = 0; i < n; ++i) h = (h ^ uint8_t(p[i])) * 1099511628211ull;
  return h;
}

// The style flags land in different bits, so the four styles of one name get four different
// hashes.
struct NameKeyHash {
  size_t operator()(const NameKey& k) const {
    return HashBytes(k.bytes, k.length) ^ (size_t(k.bold) << 1) ^ (size_t(k.italic) << 2);
  }
};
struct InstanceKeyHash {
  size_t operator()(const InstanceKey& k) const {
    return NameKeyHash()(k.name) * 31 + std::hash<int32_t>()(k.height);
  }
};

NameKey MakeNameKey(const LOGFONT& f) {
  NameKey k{};
  const std::string_view face = FaceName(f);
  k.length = uint8_t(face.size());
  std::memcpy(k.bytes, face.data(), face.size());
  // Weight is reduced to two classes: 600 looks for a regular face, 700 for a bold one.
  k.bold = f.lfWeight >= FW_BOLD;
  k.italic = f.lfItalic != 0;
  return k;
}

// One font file and face index. A null `face` records a failed load. Descents are positive
// downwards, but underlinePos keeps FreeType's sign, negative below the baseline.
struct LoadedFace {
  FT_Face face = nullptr;
  std::string family;
  std::string file;
  bool bold = false;
  bool italic = false;
  bool cjk = false;
  // Design metrics in font units.
  int upem = 1000;
  int winAscent = 800;
  int winDescent = 200;
  int hheaAscent = 800;
  int hheaDescent = 200;
  int lineGap = 0;
  int avgWidth = 0;
  int maxAdvance = 0;
  int underlinePos = -100;
  int underlineThickness = 50;
  int strikeoutPos = 250;
};

// Plain pointers into Impl::faces, not owned. Either can be null, and they are never the same
// face.
struct Resolved {
  LoadedFace* primary = nullptr;
  LoadedFace* fallback = nullptr;
  bool songMetrics = false;  // sized as the Song face of the original platform
};

// A resolved font at one height. The FT_Size objects have no owner that frees them on destruction,
// so DropInstance must run before an instance is erased on its own.
struct Instance {
  Resolved faces;
  FT_Size primarySize = nullptr;
  FT_Size fallbackSize = nullptr;
  FT_F26Dot6 em = 0;  // 26.6 pixels
  FontMetrics metrics;
  bool bold = false;
  bool italic = false;
  // Nodes of an unordered_map don't move when it grows, so the Glyph pointers in a TextRun survive
  // later insertions.
  std::unordered_map<char32_t, Glyph> glyphs;
  // This instance's share of Impl::glyphBytes, given back when it is evicted.
  size_t bytes = 0;
  uint64_t lastUse = 0;
};

// ASCII letters only; the bytes of multi-byte UTF-8 characters pass unchanged.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Windows faces the module's users pick, to the installed faces that stand in for them.
const char* MappedFamily(const std::string& lowerUtf8) {
  static const std::pair<const char*, const char*> kMap[] = {
      {"arial", "Liberation Sans"},     {"times new roman", "Liberation Serif"},
      {"courier new", "Liberation Mono"}, {"courier", "Liberation Mono"},
      {"ms sans serif", "Liberation Sans"}, {"ms shell dlg", "Liberation Sans"},
      {"ms shell dlg 2", "Liberation Sans"}, {"microsoft sans serif", "Liberation Sans"},
      {"system", "Liberation Sans"},    {"tahoma", "Liberation Sans"},
      {"verdana", "DejaVu Sans"},
  };
  // Exact comparison, so the table's keys must stay in lower case.
  for (const auto& [from, to] : kMap)
    if (lowerUtf8 == from) return to;
  return nullptr;
}

// The Song faces; they map to the installed CJK serif face.
bool IsSongFace(const std::string& lowerUtf8) {
  return lowerUtf8 == "宋体" || lowerUtf8 == "simsun" || lowerUtf8 == "新宋体" ||
         lowerUtf8 == "nsimsun";
}

// The Song face's cell is exactly its em (ascent 0.859, descent 0.141 of it); faces that
// stand in for it have taller cells, so a cell height is applied with these proportions.
constexpr double kSongAscent = 0.859;

}  // namespace

// `resolved` and `instances` point into `faces`, so a face is never removed singly: all three are
// emptied together in ReleaseAll.
struct FontEngine::Impl {
  FT_Library lib = nullptr;
  FcConfig* config = nullptr;
  bool tried = false;
  std::map<std::pair<std::string, int>, std::unique_ptr<LoadedFace>> faces;
  std::unordered_map<NameKey, Resolved, NameKeyHash> resolved;
  std::unordered_map<InstanceKey, std::unique_ptr<Instance>, InstanceKeyHash> instances;
  size_t glyphBytes = 0;
  // Counts uses, not time; the smallest lastUse marks the instance to evict.
  uint64_t clock = 0;

  bool Init() {
    if (lib && config) return true;
    // A failed start is not repeated on each request; only ReleaseAll allows another attempt.
    if (tried) return false;
    tried = true;
    if (FT_Init_FreeType(&lib) != 0) {
      lib = nullptr;
      return false;
    }
    config = FcInitLoadConfigAndFonts();
    return config != nullptr;
  }

  // Clears the users of the faces first, then the faces, then the libraries. Every Glyph pointer
  // handed out becomes invalid. The engine stays usable, because the next Resolve runs Init again.
  void ReleaseAll() {
    instances.clear();  // sizes go with their faces below
    resolved.clear();
    for (auto& [k, f] : faces)
      if (f->face) FT_Done_Face(f->face);
    faces.clear();
    glyphBytes = 0;
    // Must follow the FT_Done_Face calls: this destroys any faces still open, and closing one
    // afterwards would touch freed memory.
    if (lib) FT_Done_FreeType(lib);
    lib = nullptr;
    if (config) FcConfigDestroy(config);
    config = nullptr;
    tried = false;
  }

  // Opens a face once per file and index. Different family names that lead to the same file
  // therefore share one pointer, which Resolve relies on when it compares primary with fallback.
  LoadedFace* Load(const std::string& file, int index, const std::string& family) {
    auto key = std::make_pair(file, index);
    auto it = faces.find(key);
    // A file that failed before is answered from its empty entry, without touching the disk again.
    if (it != faces.end()) return it->second->face ? it->second.get() : nullptr;
    auto lf = std::make_unique<LoadedFace>();
    lf->file = file;
    lf->family = family;
    // The scalable test reads the face, so it must come after the load check. Bitmap-only fonts
    // are refused.
    if (FT_New_Face(lib, file.c_str(), index, &lf->face) != 0 || !FT_IS_SCALABLE(lf->face)) {
      if (lf->face) FT_Done_Face(lf->face);
      lf->face = nullptr;
      faces.emplace(key, std::move(lf));
      return nullptr;
    }
    FT_Face f = lf->face;
    lf->bold = (f->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    lf->italic = (f->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    // One ideograph stands for the whole script; Resolve picks the fallback by this flag.
    lf->cjk = FT_Get_Char_Index(f, 0x5B8B) != 0;  // 宋
    // GetInstance divides by this, so it must never be 0.
    lf->upem = f->units_per_EM > 0 ? f->units_per_EM : 1000;
    lf->hheaAscent = f->ascender;
    lf->hheaDescent = -f->descender;
    lf->winAscent = f->ascender;
    lf->winDescent = -f->descender;
    lf->maxAdvance = f->max_advance_width;
    lf->underlinePos = f->underline_position;
    lf->underlineThickness = f->underline_thickness;
    lf->strikeoutPos = lf->upem / 4;
    if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA)))
      lf->lineGap = hhea->Line_Gap;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    // FreeType marks a missing OS/2 table with version 0xFFFF.
    if (os2 && os2->version != 0xFFFF) {
      if (os2->usWinAscent + os2->usWinDescent > 0) {
        lf->winAscent = os2->usWinAscent;
        lf->winDescent = os2->usWinDescent;
      }
      lf->avgWidth = os2->xAvgCharWidth;
      if (os2->yStrikeoutPosition > 0) lf->strikeoutPos = os2->yStrikeoutPosition;
    }
    // Keeps the sum positive, since GetInstance divides by it. With 1000 units per em the split is
    // 800 and 200.
    if (lf->winAscent + lf->winDescent <= 0) {
      lf->winAscent = lf->upem * 4 / 5;
      lf->winDescent = lf->upem - lf->winAscent;
    }
    LoadedFace* out = lf.get();
    faces.emplace(key, std::move(lf));
    return out;
  }

  // The best installed face for a family; with requireFamily only a face of that family.
  LoadedFace* Match(const std::string& family, bool bold, bool italic, const char* lang,
                    bool requireFamily) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return nullptr;
    if (!family.empty())
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    if (lang) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions have to be applied before FcFontMatch, which expects a completed pattern.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    LoadedFace* out = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    FcChar8* first = nullptr;
    bool familyOk = !requireFamily;
    const std::string wanted = Lower(family);
    // Fontconfig offers its nearest face even when the family isn't installed, so the answer is
    // checked. A face may carry several family names, and one equal name is enough.
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &first) == FcResultMatch; ++i)
      if (Lower(reinterpret_cast<const char*>(first)) == wanted) familyOk = true;
    FcChar8* name = nullptr;
    FcPatternGetString(match, FC_FAMILY, 0, &name);
    if (familyOk && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      // The strings belong to `match`; Load copies them before the pattern is destroyed.
      out = Load(reinterpret_cast<const char*>(file), index,
                 name ? reinterpret_cast<const char*>(name) : "");
    }
    FcPatternDestroy(match);
    return out;
  }

  // A regular-weight Song (Ming) face first; the light one where that is not installed.
  LoadedFace* CjkFace(bool bold, bool italic) {
    LoadedFace* f = Match("Noto Serif CJK SC", bold, italic, nullptr, true);
    // A face of the right family that lacks the probe ideograph is passed over too.
    if (!f || !f->cjk) f = Match("AR PL UMing CN", bold, italic, nullptr, true);
    if (!f) f = Match("", bold, italic, "zh-cn", false);
    return f && f->cjk ? f : nullptr;
  }

  // The second attempt accepts whatever family fontconfig offers, so null means that no usable
  // face was found at all.
  LoadedFace* LatinFace(bool bold, bool italic) {
    LoadedFace* f = Match("Liberation Sans", bold, italic, nullptr, true);
    return f ? f : Match("sans-serif", bold, italic, nullptr, false);
  }

  // Finds the faces for a name and remembers the outcome, failures included. The result is
  // returned by value, so emptying the cache can't invalidate a caller's copy.
  Resolved Resolve(const NameKey& key) {
    auto it = resolved.find(key);
    if (it != resolved.end()) return it->second;
    // Emptied whole instead of by age; instances hold their own copies and aren't affected.
    if (resolved.size() >= kMaxResolvedNames) resolved.clear();
    Resolved r;
    if (Init()) {
      std::string utf8 = Lower(cp936::ToUtf8(std::string_view(key.bytes, key.length)));
      if (!utf8.empty() && utf8[0] == '@') utf8.erase(0, 1);  // vertical variant of a face
      bool nonAscii = std::any_of(utf8.begin(), utf8.end(), [](char c) { return uint8_t(c) >= 0x80; });
      r.songMetrics = IsSongFace(utf8);
      if (r.songMetrics)
        r.primary = CjkFace(key.bold, key.italic);
      else if (const char* mapped = MappedFamily(utf8))
        r.primary = Match(mapped, key.bold, key.italic, nullptr, true);
      else if (!utf8.empty())
        r.primary = Match(utf8, key.bold, key.italic, nullptr, true);
      // An unknown name is judged by its script: one with Chinese characters gets the CJK face, a
      // plain ASCII one the Latin face.
      if (!r.primary) r.primary = nonAscii ? CjkFace(key.bold, key.italic) : LatinFace(key.bold, key.italic);
      if (!r.primary) r.primary = LatinFace(key.bold, key.italic);
      // The fallback covers the other script: "Arial" gets a Latin primary, and its Chinese
      // characters come from the CJK face.
      if (r.primary)
        r.fallback = r.primary->cjk ? LatinFace(key.bold, key.italic) : CjkFace(key.bold, key.italic);
      if (r.fallback == r.primary) r.fallback = nullptr;
    }
    resolved.emplace(key, r);
    return r;
  }

  // FT_Set_Char_Size changes the face's active size, so the new one is activated first. At 72 dpi
  // a point is a pixel, so `em` is in pixels. The new size stays active, which is why Render
  // activates its own.
  FT_Size NewSize(LoadedFace* face, FT_F26Dot6 em) {
    FT_Size size = nullptr;
    if (!face || FT_New_Size(face->face, &size) != 0) return nullptr;
    FT_Activate_Size(size);
    if (FT_Set_Char_Size(face->face, 0, em, 72, 72) != 0) {
      FT_Done_Size(size);
      return nullptr;
    }
    return size;
  }

  static void DropInstance(Instance& in) {
    if (in.primarySize) FT_Done_Size(in.primarySize);
    if (in.fallbackSize) FT_Done_Size(in.fallbackSize);
    in.primarySize = in.fallbackSize = nullptr;
  }

  // Uses >= on the count to leave room for the instance about to be added: 48 entries become 47.
  // Bytes are checked only here, so one long Shape can pass the limit until the next call.
  void EvictIfNeeded() {
    while (!instances.empty() &&
           (instances.size() >= kMaxInstances || glyphBytes > kMaxGlyphBytes)) {
      auto oldest = instances.begin();
      for (auto it = instances.begin(); it != instances.end(); ++it)
        if (it->second->lastUse < oldest->second->lastUse) oldest = it;
      glyphBytes -= oldest->second->bytes;
      DropInstance(*oldest->second);
      instances.erase(oldest);
    }
  }

  // Finds or builds the instance for a font. A negative height is the em in pixels, a positive one
  // the whole cell, and zero the default cell.
  Instance* GetInstance(const LOGFONT& font) {
    InstanceKey key{MakeNameKey(font), font.lfHeight};
    auto it = instances.find(key);
    if (it != instances.end()) {
      it->second->lastUse = ++clock;
      return it->second.get();
    }
    auto in = std::make_unique<Instance>();
    in->faces = Resolve(key.name);
    in->bold = key.name.bold;
    in->italic = key.name.italic;
    in->lastUse = ++clock;
    const LoadedFace* p = in->faces.primary;
    const int upem = p ? p->upem : 1000;
    int winA = p ? p->winAscent : 800;
    int winD = p ? p->winDescent : 200;
    if (in->faces.songMetrics) {
      winA = int(std::lround(upem * kSongAscent));
      winD = upem - winA;
    }
    // 64 bits, because negating the lowest 32-bit height would overflow.
    const int64_t h = font.lfHeight;
    const int64_t maxPx = kMaxPixelSize;
    double emPx;
    int64_t cell = 0;
    if (h < 0) {
      emPx = double(std::min(-h, maxPx));
    } else {
      cell = h == 0 ? kDefaultCellHeight : std::min(h, maxPx);
      // With 1000 units per em and ascent 900 plus descent 300, a cell of 24 gives an em of 20.
      // The metrics below become ascent 18, descent 6 and internal leading 4.
      emPx = double(cell) * upem / double(winA + winD);
    }
    emPx = std::clamp(emPx, 1.0, double(maxPx));
    in->em = FT_F26Dot6(std::llround(emPx * 64));
    const double scale = emPx / upem;
    FontMetrics& m = in->metrics;
    m.ascent = int(std::lround(winA * scale));
    // For a cell height the descent takes the remainder, so rounding both parts can't make the
    // line a pixel taller or shorter than asked.
    m.descent = cell > 0 ? int(cell) - m.ascent : int(std::lround(winD * scale));
    // The one-pixel floor on the em can push the ascent past a tiny cell.
    if (m.descent < 0) m.descent = 0;
    m.height = m.ascent + m.descent;
    m.internalLeading = std::max(0, m.height - int(std::lround(emPx)));
    if (p) {
      // The line gap less what the win cell already adds over the hhea one. Gap 200, win 1200 and
      // hhea 1100 leave 100 units, or 2 pixels at an em of 20 with 1000 units.
      long gap = long(p->lineGap) - ((p->winAscent + p->winDescent) - (p->hheaAscent + p->hheaDescent));
      m.externalLeading = std::max(0, int(std::lround(double(gap) * scale)));
      m.maxCharWidth = int(std::lround(p->maxAdvance * scale));
      m.underlinePos = std::max(1, int(std::lround(-p->underlinePos * scale)));
      m.underlineThickness = std::max(1, int(std::lround(p->underlineThickness * scale)));
      m.strikeoutPos = std::max(1, int(std::lround(p->strikeoutPos * scale)));
    } else {
      m.maxCharWidth = int(emPx);
      m.underlinePos = 1;
      m.strikeoutPos = m.ascent / 3;
    }
    m.weight = in->bold ? FW_BOLD : (font.lfWeight > 0 && font.lfWeight <= 1000 ? int(font.lfWeight) : FW_NORMAL);
    Instance* raw = in.get();
    raw->primarySize = NewSize(in->faces.primary, in->em);
    // Without a size the primary can't be drawn; clearing it sends GetGlyph to the fallback or to
    // blank cells. `p` still points to the face, so the metrics above hold.
    if (!raw->primarySize) raw->faces.primary = nullptr;
    if (in->faces.songMetrics) {
      m.aveCharWidth = std::max(1, int(std::lround(emPx / 2)));  // its Latin half of the cell
    } else if (p && p->avgWidth > 0 && raw->faces.primary) {
      m.aveCharWidth = int(std::lround(p->avgWidth * scale));
    } else {
      // Works before the instance is in the map because the faces, sizes and em are already set;
      // GetGlyph never returns null.
      const Glyph* x = GetGlyph(raw, U'x');
      m.aveCharWidth = x->advance;
    }
    if (raw->faces.primary && in->bold && !raw->faces.primary->bold) {
      m.aveCharWidth += 1;  // GDI's emboldening widens every cell by one pixel
      m.maxCharWidth += 1;
    }
    // Moves only the owning pointer, so `raw` stays valid.
    instances.emplace(key, std::move(in));
    return raw;
  }

  // Returns the cached glyph or renders it now. Index 0 means the face lacks the character; if the
  // fallback lacks it too, the primary's own missing-glyph shape is drawn.
  const Glyph* GetGlyph(Instance* in, char32_t cp) {
    auto it = in->glyphs.find(cp);
    if (it != in->glyphs.end()) return &it->second;
    Glyph g;
    LoadedFace* face = in->faces.primary;
    FT_Size size = in->primarySize;
    FT_UInt index = face ? FT_Get_Char_Index(face->face, cp) : 0;
    if (index == 0 && in->faces.fallback) {
      FT_UInt other = FT_Get_Char_Index(in->faces.fallback->face, cp);
      if (other != 0) {
        // Opened at the first character that needs it, so purely Latin text never sizes the CJK
        // face.
        if (!in->fallbackSize) in->fallbackSize = NewSize(in->faces.fallback, in->em);
        if (in->fallbackSize) {
          face = in->faces.fallback;
          size = in->fallbackSize;
          index = other;
        }
      }
    }
    // `em` counts 64ths of a pixel, so em / 128 is half an em: 1280 is 20 pixels and gives 10.
    if (face && size) Render(face, size, index, in, &g);
    else g.advance = int(in->em / 128);  // no face at all: blank half-em cells
    // Both totals must grow by the same amount, and before the move below empties `alpha`.
    in->bytes += g.alpha.size() + sizeof(Glyph);
    glyphBytes += g.alpha.size() + sizeof(Glyph);
    return &in->glyphs.emplace(cp, std::move(g)).first->second;
  }

  // Rasterises one glyph into `g`, slanting or thickening the outline when the face lacks the
  // style asked for. A failed load leaves an empty glyph of zero advance, which is cached like any
  // other.
  static void Render(LoadedFace* face, FT_Size size, FT_UInt index, const Instance* in, Glyph* g) {
    FT_Face f = face->face;
    FT_Activate_Size(size);
    if (FT_Load_Glyph(f, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) return;
    FT_GlyphSlot slot = f->glyph;
    const bool embolden = in->bold && !face->bold;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      if (in->italic && !face->italic) {
        // 0x366A / 0x10000 is about 0.21: a point 10 pixels above the baseline moves about 2
        // pixels right. The advance isn't changed.
        FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
        FT_Outline_Transform(&slot->outline, &shear);
      }
      if (embolden) {
        // In 64ths of a pixel and never under a quarter pixel; an em of 20 pixels gives 1280 / 24
        // = 53. Only the width grows, so the glyph still fits its line.
        FT_Pos strength = std::max<FT_Pos>(in->em / 24, 16);
        FT_Outline_EmboldenXY(&slot->outline, strength, 0);
      }
      if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
    }
    // Rounds to the nearest whole pixel: 680 / 64 is 10.6 and gives 11. It is set before the
    // bitmap checks, so a space keeps its advance though it has no pixels.
    g->advance = int((slot->advance.x + 32) >> 6) + (embolden ? 1 : 0);
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.width == 0 || bm.rows == 0 || !bm.buffer) return;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.pixel_mode != FT_PIXEL_MODE_MONO) return;
    g->left = slot->bitmap_left;
    g->top = slot->bitmap_top;
    g->width = int(bm.width);
    g->rows = int(bm.rows);
    g->alpha.resize(size_t(g->width) * size_t(g->rows));
    const int grays = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
    for (int y = 0; y < g->rows; ++y) {
      // FreeType's rows are `pitch` bytes apart, which may differ from the width; `alpha` is
      // packed without gaps.
      const unsigned char* src = bm.buffer + ptrdiff_t(y) * bm.pitch;
      uint8_t* dst = g->alpha.data() + size_t(y) * size_t(g->width);
      if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
        // Eight pixels to a byte, leftmost in the highest bit: x = 10 reads byte 1 with mask 0x20.
        for (int x = 0; x < g->width; ++x) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      } else if (grays == 255) {
        std::memcpy(dst, src, size_t(g->width));
      } else {
        // Stretches fewer gray levels to 0..255: level 2 of 4 becomes 127.
        for (int x = 0; x < g->width; ++x) dst[x] = uint8_t(std::min(255, src[x] * 255 / grays));
      }
    }
  }
};

// The exit handler empties the engine but doesn't delete it, so the mutex remains valid for code
// that runs later during exit.
FontEngine& FontEngine::Get() {
  // Lives to the end of the process; its FreeType and fontconfig state is handed back at exit
  // (fontconfig keeps allocations that leak checkers report otherwise).
  static FontEngine* engine = [] {
    auto* e = new FontEngine;
    std::atexit([] {
      FontEngine& self = Get();
      auto lock = self.Lock();
      self.Release();
    });
    return e;
  }();
  return *engine;
}

FontEngine::FontEngine() : impl_(new Impl) {}
FontEngine::~FontEngine() {
  impl_->ReleaseAll();
  delete impl_;
}

void FontEngine::Metrics(const LOGFONT& font, FontMetrics* out) {
  impl_->EvictIfNeeded();
  *out = impl_->GetInstance(font)->metrics;
}

// Replaces the run's contents with one glyph per code point, in order, without kerning. The
// pointers refer to the cache, so they must be used before another Metrics, Shape or Release can
// drop the instance.
void FontEngine::Shape(const LOGFONT& font, std::u32string_view text, TextRun* run) {
  impl_->EvictIfNeeded();
  Instance* in = impl_->GetInstance(font);
  run->metrics = in->metrics;
  run->glyphs.clear();
  run->width = 0;
  run->underline = font.lfUnderline != 0;
  run->strikeOut = font.lfStrikeOut != 0;
  for (char32_t cp : text) {
    if (cp < 0x20) continue;  // control characters take no room
    const Glyph* g = impl_->GetGlyph(in, cp);
    run->glyphs.push_back(g);
    run->width += g->advance;
  }
}

// Resolves the name without sizing anything. The names stay empty when no face is found, and
// syntheticBold uses the same test as Render's thickening.
RasterFaceInfo FontEngine::Describe(const LOGFONT& font) {
  NameKey key = MakeNameKey(font);
  Resolved r = impl_->Resolve(key);
  RasterFaceInfo info;
  if (r.primary) {
    info.family = r.primary->family;
    info.file = r.primary->file;
    info.syntheticBold = key.bold && !r.primary->bold;
  }
  if (r.fallback) info.fallbackFamily = r.fallback->family;
  return info;
}

void FontEngine::Release() { impl_->ReleaseAll(); }

size_t FontEngine::CachedGlyphBytes() const { return impl_->glyphBytes; }
size_t FontEngine::CachedInstances() const { return impl_->instances.size(); }

std::u32string DecodeAnsi(const char* text, int length) {
  std::u32string out;
  if (!text || length <= 0) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  bool ascii = true;
  for (int i = 0; i < length; ++i)
    if (p[i] >= 0x80) {
      ascii = false;
      break;
    }
  out.reserve(size_t(length));
  // Bytes below 0x80 are the same code points in code page 936, so the conversion can be skipped.
  if (ascii) {
    for (int i = 0; i < length; ++i) out.push_back(char32_t(p[i]));
    return out;
  }
  std::u16string u16 = cp936::ToUtf16(std::string_view(text, size_t(length)));
  for (size_t i = 0; i < u16.size(); ++i) {
    char32_t c = u16[i];
    // Joins a surrogate pair into one code point: D840 DC0B becomes 0x10000 + (0x40 << 10) + 0x0B
    // = 0x2000B. An unpaired surrogate goes through unchanged.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < u16.size() && u16[i + 1] >= 0xDC00 && u16[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (u16[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace orvraster
