/*
 * Keeps a raster canvas current by repainting only the boxes whose pixels can have changed. Full
 * measures the objects, composes the whole canvas and fills the per-object caches. Update measures
 * marked and volatile objects again, compares new recordings with old ones and passes the
 * differing boxes to Paint. Paint copies a shared picture when canvas token, rectangle and content
 * key match, and otherwise calls Draw, which replays the recordings under a clip. The per-object
 * vectors run parallel to the display by index, so a changed object count forces Full. Changed
 * rectangles gather in damage_ until TakeDamage.
 */
#include "host/display/Repaint.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "host/display/Compositor.h"
#include "host/display/DisplayWindow.h"
#include "platform/RecordingSurface.h"
#include "raster/RasterSurface.h"

namespace orv {

namespace {

// The raster's DrawText flags (Windows values).
constexpr UINT kDtNoClip = 0x0100;
constexpr UINT kDtCalcRect = 0x0400;

// Accumulates a box around every primitive; text is measured by the surface that paints it.
class BoundsSurface : public Surface {
 public:
  // With `drawing`, every primitive is also written there (what its pixels depend on); with
  // `record`, kept there to be painted later without drawing the object again.
  BoundsSurface(Surface& metrics, POINT origin, std::string* drawing = nullptr, RecordingSurface* record = nullptr)
      : metrics_(metrics), ox_(origin.x), oy_(origin.y), drawing_(drawing), record_(record) {}
  // With a record: the box of each primitive kept too, clamped to the canvas as Box is.
  void KeepBoxes(std::vector<RECT>* boxes, SIZE canvas) {
    // Has to be set before drawing starts, or the list would lack the first primitives and no
    // longer match the record by index.
    primBoxes_ = boxes;
    canvas_ = canvas;
  }

  void FillRect(const RECT& r, const BrushDesc& b, const DrawState& s) override {
    // The guard resets the primitive's box here and appends it on leaving the method, early
    // returns included, so the box list gets one entry per recorded primitive.
    Primitive one(this);
    Note('F', s, &r, nullptr, 0, nullptr, 0, 0, &b);
    if (record_) record_->FillRect(r, b, s);
    AddRect(r, 0);
  }
  void Rectangle(const RECT& r, const DrawState& s) override {
    Primitive one(this);
    Note('R', s, &r, nullptr, 0, nullptr, 0, 0, nullptr);
    if (record_) record_->Rectangle(r, s);
    AddRect(r, PenRoom(s));
  }
  void MoveTo(POINT to, const DrawState& s) override {
    // A move paints nothing, so its kept box is empty and Draw leaves it out of a replay. That
    // loses nothing, because LineTo is given its start point.
    Primitive one(this);
    Note('M', s, nullptr, &to, 1, nullptr, 0, 0, nullptr);
    if (record_) record_->MoveTo(to, s);
  }
  void LineTo(POINT from, POINT to, const DrawState& s) override {
    Primitive one(this);
    const POINT both[2] = {from, to};
    Note('L', s, nullptr, both, 2, nullptr, 0, 0, nullptr);
    if (record_) record_->LineTo(from, to, s);
    const int64_t room = PenRoom(s);
    // The ends may come in either order, so the smaller coordinate is picked for left and top.
    Add(std::min<int64_t>(from.x, to.x) - room, std::min<int64_t>(from.y, to.y) - room,
        std::max<int64_t>(from.x, to.x) + room, std::max<int64_t>(from.y, to.y) + room);
  }
  void Polygon(const POINT* pts, int count, const DrawState& s) override {
    Primitive one(this);
    Note('P', s, nullptr, pts, pts ? std::max(count, 0) : 0, nullptr, 0, 0, nullptr);
    // A null pointer or negative count is recorded as zero points, which keeps record and box list
    // in step even for a polygon that paints nothing.
    if (record_) record_->Polygon(pts && count > 0 ? pts : nullptr, pts ? std::max(count, 0) : 0, s);
    if (!pts || count <= 0) return;
    const int64_t room = PenRoom(s);
    for (int i = 0; i < count; ++i) Add(int64_t(pts[i].x) - room, int64_t(pts[i].y) - room, int64_t(pts[i].x) + room, int64_t(pts[i].y) + room);
  }
  void TextOut(int x, int y, const char* text, int length, const DrawState& s) override {
    Primitive one(this);
    const POINT at{x, y};
    Note('T', s, nullptr, &at, 1, text, text ? std::max(length, 0) : 0, 0, nullptr);
    if (record_) record_->TextOut(x, y, text ? text : "", text ? std::max(length, 0) : 0, s);
    if (!text || length <= 0) return;
    const int64_t w = TextWidth(s.font, text, length), h = TextHeight(s.font);
    // The cell placed by the alignment; half a line more on every side for overhangs.
    int64_t l = x, t = y;
    // TA_CENTER (6) contains the bit of TA_RIGHT (2), so the full mask is compared first; a plain
    // bit test would take right-aligned text for centred.
    if ((s.textAlign & TA_CENTER) == TA_CENTER) l = int64_t(x) - w / 2 - 1;
    else if (s.textAlign & TA_RIGHT) l = int64_t(x) - w;
    // TA_BASELINE (24) likewise contains the TA_BOTTOM bit (8) and has to be tested before it.
    if ((s.textAlign & TA_BASELINE) == TA_BASELINE) t = int64_t(y) - h;
    else if (s.textAlign & TA_BOTTOM) t = int64_t(y) - h;
    const int64_t room = h / 2 + 2;
    // On a baseline the descent hangs below y, so the cell counts double. With h = 18 and y = 100,
    // t is 82 and room is 11, giving a box from 71 to 129.
    const int64_t down = (s.textAlign & TA_BASELINE) == TA_BASELINE ? 2 * h : h;
    Add(l - room, t - room, l + w + 2 + room, t + down + room);
  }
  void DrawText(const char* text, int length, const RECT& r, UINT format, const DrawState& s) override {
    Primitive one(this);
    Note('D', s, &r, nullptr, 0, text, text ? std::max(length, 0) : 0, format, nullptr);
    if (record_) record_->DrawText(text ? text : "", text ? std::max(length, 0) : 0, r, format, s);
    // A calculate-only call paints nothing and leaves the box empty.
    if (!text || length <= 0 || (format & kDtCalcRect)) return;
    if (format & kDtNoClip) {
      everything_ = pEverything_ = true;  // unbounded: the whole canvas
      return;
    }
    AddRect(r, 0);  // clipped to its rectangle
  }
  void GetTextMetrics(const LOGFONT& font, TEXTMETRIC* tm) override { metrics_.GetTextMetrics(font, tm); }
  SIZE GetTextExtent(const LOGFONT& font, const char* text, int length) override {
    return metrics_.GetTextExtent(font, text, length);
  }

  // The box around everything drawn so far, in canvas coordinates; RECT{} when nothing was drawn
  // or it all fell outside the canvas.
  RECT Box(SIZE canvas) const { return Clamp(everything_, any_, l_, t_, r_, b_, canvas); }

 private:
  template <typename T>
  void Put(const T& value) {
    // Raw bytes go into the key, so pass only values without padding; padding bytes could make
    // equal drawings compare unequal.
    drawing_->append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void Note(char op, const DrawState& s, const RECT* r, const POINT* pts, int count, const char* text, int length,
            UINT format, const BrushDesc* fill) {
    // Counts and lengths precede their data so neighbouring fields cannot run together. The
    // rectangle and the fill need no presence mark, because the op letter already tells whether
    // they follow.
    if (!drawing_) return;
    drawing_->push_back(op);
    if (r) Put(*r);
    Put(count);
    for (int i = 0; i < count; ++i) Put(pts[i]);
    Put(length);
    if (length > 0) drawing_->append(text, size_t(length));
    Put(format);
    if (fill) Put(fill->hollow), Put(fill->color);
    Put(s.pen.style), Put(s.pen.width), Put(s.pen.color);
    Put(s.brush.hollow), Put(s.brush.color);
    Put(s.font.lfHeight), Put(s.font.lfWidth), Put(s.font.lfEscapement), Put(s.font.lfOrientation);
    Put(s.font.lfWeight), Put(s.font.lfItalic), Put(s.font.lfUnderline), Put(s.font.lfStrikeOut);
    Put(s.font.lfCharSet), Put(s.font.lfOutPrecision), Put(s.font.lfClipPrecision), Put(s.font.lfQuality);
    Put(s.font.lfPitchAndFamily), Put(s.font.lfFaceName);
    Put(s.textColor), Put(s.bkColor), Put(s.bkMode), Put(s.textAlign);
  }
  // Room for the pen on either side of the geometry, one pixel more than its width: widths 0 and 1
  // give 2, width 3 gives 4.
  static int64_t PenRoom(const DrawState& s) { return std::max<int64_t>(s.pen.width, 1) + 1; }
  int64_t TextWidth(const LOGFONT& font, const char* text, int length) {
    return std::max<int64_t>(metrics_.GetTextExtent(font, text, length).cx, 0);
  }
  int64_t TextHeight(const LOGFONT& font) {
    TEXTMETRIC tm{};
    metrics_.GetTextMetrics(font, &tm);
    // Widened to 64 bits before negating, since the lowest 32-bit value has no positive
    // counterpart.
    const int64_t lf = font.lfHeight < 0 ? -int64_t(font.lfHeight) : int64_t(font.lfHeight);
    // The larger of the measured and the requested height, plus 2: tmHeight 13 with lfHeight -16
    // gives 18. The 1 keeps a font without usable metrics from giving an empty cell.
    return std::max<int64_t>({int64_t(tm.tmHeight), lf, 1}) + 2;
  }
  void AddRect(const RECT& r, int64_t room) {
    // Rectangles may arrive with their sides swapped; ordering them here keeps the box from
    // turning out empty.
    Add(std::min<int64_t>(r.left, r.right) - room, std::min<int64_t>(r.top, r.bottom) - room,
        std::max<int64_t>(r.left, r.right) + room, std::max<int64_t>(r.top, r.bottom) + room);
  }
  void Add(int64_t l, int64_t t, int64_t r, int64_t b) {
    // The origin is added in 64 bits, so coordinates near the 32-bit limits cannot wrap before
    // Clamp cuts them to the canvas.
    l += ox_, r += ox_, t += oy_, b += oy_;
    // The first box is taken as it is; merging it with the initial zeros would stretch it to the
    // canvas corner.
    if (!pAny_) {
      pl_ = l, pt_ = t, pr_ = r, pb_ = b;
      pAny_ = true;
    } else {
      pl_ = std::min(pl_, l), pt_ = std::min(pt_, t), pr_ = std::max(pr_, r), pb_ = std::max(pb_, b);
    }
    if (!any_) {
      l_ = l, t_ = t, r_ = r, b_ = b;
      any_ = true;
      return;
    }
    l_ = std::min(l_, l), t_ = std::min(t_, t), r_ = std::max(r_, r), b_ = std::max(b_, b);
  }

  static RECT Clamp(bool everything, bool any, int64_t l, int64_t t, int64_t r, int64_t b, SIZE canvas) {
    // An unclipped text overrides the gathered coordinates, which do not include it.
    if (everything) return RECT{0, 0, canvas.cx, canvas.cy};
    if (!any) return RECT{};
    l = std::max<int64_t>(l, 0), t = std::max<int64_t>(t, 0);
    r = std::min<int64_t>(r, canvas.cx), b = std::min<int64_t>(b, canvas.cy);
    // A box wholly off the canvas would come out inverted here, so it is returned as the plain
    // empty rectangle.
    if (l >= r || t >= b) return RECT{};
    return RECT{LONG(l), LONG(t), LONG(r), LONG(b)};
  }
  // The box of one primitive, gathered while it is measured and kept when it ends.
  struct Primitive {
    explicit Primitive(BoundsSurface* s) : surface(s) {
      // Only the per-primitive flags are reset; the object's running box goes on growing over its
      // primitives.
      s->pAny_ = s->pEverything_ = false;
    }
    ~Primitive() {
      BoundsSurface& s = *surface;
      if (s.primBoxes_)
        s.primBoxes_->push_back(Clamp(s.pEverything_, s.pAny_, s.pl_, s.pt_, s.pr_, s.pb_, s.canvas_));
    }
    Primitive(const Primitive&) = delete;
    Primitive& operator=(const Primitive&) = delete;
    BoundsSurface* surface;
  };

  Surface& metrics_;
  int64_t ox_, oy_;
  bool any_ = false, everything_ = false;
  int64_t l_ = 0, t_ = 0, r_ = 0, b_ = 0;
  bool pAny_ = false, pEverything_ = false;
  int64_t pl_ = 0, pt_ = 0, pr_ = 0, pb_ = 0;
  std::string* drawing_;
  RecordingSurface* record_;
  std::vector<RECT>* primBoxes_ = nullptr;
  SIZE canvas_{};
};

bool EqualRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }
bool Meet(const RECT& a, const RECT& b) {
  // Edges are half-open: {0,0,10,10} and {10,0,20,10} touch but share no pixel, so they do not
  // meet.
  return !Empty(a) && !Empty(b) && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
RECT Union(const RECT& a, const RECT& b) {
  // An empty rectangle adds nothing; without these tests RECT{} would pull the result to the
  // origin.
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}
bool Contains(const RECT& outer, const RECT& inner) {
  // Equal rectangles contain each other; Update relies on this and breaks the tie by index.
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right && outer.bottom >= inner.bottom;
}
int64_t Area(const RECT& r) { return Empty(r) ? 0 : int64_t(r.right - r.left) * int64_t(r.bottom - r.top); }

template <typename T>
void Append(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Everything a child's picture is made of; equal signatures give equal pixels.
std::string SignatureOf(CWnd* child, const RecordingSurface* record, const RECT& at) {
  std::string out;
  Append(out, at);
  // Focus is part of the signature because DrawChild may paint a focused child differently, so
  // gaining or losing it repaints the child.
  out.push_back(CWnd::GetFocus() == child ? 'F' : '-');
  out += child->GetClassName().str();
  out.push_back('\0');
  if (CWnd::GetFocus() == child) {
    // The caret is placed by the text and font.
    CString text;
    child->GetWindowText(text);
    Append(out, text.GetLength());
    out += text.str();
    LOGFONT lf{};
    if (CFont* font = child->GetFont()) font->GetLogFont(&lf);
    Append(out, lf.lfHeight), Append(out, lf.lfWeight), Append(out, lf.lfItalic), Append(out, lf.lfFaceName);
  }
  if (!record) return out;
  for (const RecordedPrimitive& p : record->Primitives()) {
    Append(out, int(p.op));
    Append(out, p.rect);
    for (const POINT& pt : p.points) Append(out, pt);
    // The counts mark where the variable-length points and text end, so different primitives do
    // not run together into the same bytes.
    Append(out, p.points.size());
    Append(out, p.textAnsi.size());
    out += p.textAnsi;
    Append(out, p.format);
    Append(out, p.fillBrush.hollow);
    Append(out, p.fillBrush.color);
    const DrawState& s = p.state;
    Append(out, s.pen.style), Append(out, s.pen.width), Append(out, s.pen.color);
    Append(out, s.brush.hollow), Append(out, s.brush.color);
    Append(out, s.font);  // 60 bytes without padding
    Append(out, s.textColor), Append(out, s.bkColor), Append(out, s.bkMode), Append(out, s.textAlign);
  }
  return out;
}

}  // namespace

RECT MeasureObject(Surface& metrics, CSuperWizard* object, SIZE canvas, std::string* drawing,
                   RecordingSurface* record, bool qualityMark, std::vector<RECT>* primitiveBoxes) {
  BoundsSurface bounds(metrics, POINT{0, 0}, drawing, record);
  // Boxes are kept only along with a record, because they are matched to its primitives by index.
  if (record && primitiveBoxes) bounds.KeepBoxes(primitiveBoxes, canvas);
  DrawObject(bounds, object, qualityMark);
  return bounds.Box(canvas);
}

RECT MeasureRecord(Surface& metrics, const RecordingSurface& record, POINT origin, SIZE canvas) {
  BoundsSurface bounds(metrics, origin);
  // The record is replayed, not redrawn; its coordinates are relative to origin, which the surface
  // adds.
  record.Replay(bounds);
  return bounds.Box(canvas);
}

Repainter::Repainter(RasterSurface& canvas, Display& display, DisplayWindow* window, HostApp& host)
    : canvas_(canvas), display_(display), window_(window), host_(host) {}

void Repainter::MarkObject(size_t index) {
  // An index past the end is ignored. The mark stays set until the next Update measures the object
  // or Full clears the marks.
  if (index < marked_.size()) marked_[index] = 1;
}

void Repainter::Measure(size_t index) {
  HostApp::Watch watch;
  // The watch is a local object, so it must be taken off the host before this method returns.
  host_.SetWatch(&watch);
  std::string* drawing = nullptr;
  // The byte form of the drawing serves only as key material for shared pictures, so it is not
  // built without a share.
  if (share_) {
    drawings_[index].clear();
    drawing = &drawings_[index];
  }
  records_[index].Clear();
  primBoxes_[index].clear();
  boxes_[index] = MeasureObject(canvas_, display_.At(index), SIZE{canvas_.Width(), canvas_.Height()}, drawing,
                                &records_[index], display_.QualityMarked(display_.At(index)), &primBoxes_[index]);
  host_.SetWatch(nullptr);
  // A volatile object is measured again on every incremental Update, marked or not, because its
  // list of tag names does not cover all it depends on.
  volatile_[index] = watch.other ? 1 : 0;
  std::sort(watch.reads.begin(), watch.reads.end());
  // unique drops only neighbouring duplicates, hence the sort before it. An object that reads one
  // tag five times keeps a single name for Update to check.
  watch.reads.erase(std::unique(watch.reads.begin(), watch.reads.end()), watch.reads.end());
  reads_[index] = std::move(watch.reads);
}

std::vector<Repainter::Child> Repainter::Children() {
  std::vector<Child> out;
  if (!window_) return out;
  const SIZE size{canvas_.Width(), canvas_.Height()};
  for (CWnd* child : window_->VisibleChildren()) {
    RECT at{};
    child->GetWindowRect(&at);
    // Redrawn before its record is fetched, so that box and signature describe the child's present
    // look.
    child->RedrawWindow();
    const RecordingSurface* record = child->PaintRecord();
    Child c;
    c.hwnd = child->m_hWnd;
    RECT clamped{std::max<LONG>(at.left, 0), std::max<LONG>(at.top, 0), std::min<LONG>(at.right, size.cx),
                 std::min<LONG>(at.bottom, size.cy)};
    if (Empty(clamped)) clamped = RECT{};
    // A child's drawing may reach past its window rectangle, so the box covers both; without a
    // record the clamped window rectangle has to do.
    c.box = record ? Union(clamped, MeasureRecord(canvas_, *record, POINT{at.left, at.top}, size)) : clamped;
    c.signature = SignatureOf(child, record, at);
    out.push_back(std::move(c));
  }
  return out;
}

// Rebuilds the caches from nothing and repaints the whole canvas, after which Update can work by
// differences.
void Repainter::Full() {
  const size_t n = display_.Size();
  boxes_.assign(n, RECT{});
  reads_.assign(n, {});
  volatile_.assign(n, 0);
  marked_.assign(n, 0);
  drawings_.assign(n, {});
  records_.assign(n, RecordingSurface{});
  primBoxes_.assign(n, {});
  index_.clear();
  for (size_t i = 0; i < n; ++i) {
    // Maps an object back to its index, so Update can find the slot of an object that was handed a
    // message.
    index_[display_.At(i)] = i;
    Measure(i);
  }
  std::vector<CSuperWizard*> touched;
  std::vector<int> ids;
  // Deliveries still pending are taken and dropped: the objects were measured just now, and
  // leaving them would make the next Update measure them needlessly.
  host_.TakeDelivered(&touched, &ids);
  Compose(canvas_, display_, window_);
  children_ = Children();
  // Comes after children_ is set, because the token is made from the child signatures as well as
  // the drawings.
  token_ = WholeToken();
  damage_.clear();
  // The whole canvas replaces any smaller rectangles still waiting.
  damage_.push_back(RECT{0, 0, canvas_.Width(), canvas_.Height()});
  full_ = false;
}

void Repainter::Update() {
  // A different object count would leave the parallel vectors and index_ out of step with the
  // display, so no incremental step is tried.
  if (full_ || boxes_.size() != display_.Size()) return Full();
  std::vector<RECT> dirty;
  // Objects.
  std::vector<CSuperWizard*> touched;
  std::vector<int> ids;
  host_.TakeDelivered(&touched, &ids);
  for (CSuperWizard* object : touched)
    if (auto it = index_.find(object); it != index_.end()) marked_[it->second] = 1;
  // Changed tags arrive as ids while reads_ holds names, so ids are turned into names first; an id
  // without a tag is skipped.
  if (!ids.empty()) {
    std::unordered_set<std::string> names;
    for (int id : ids)
      if (const Tag* tag = host_.Tags().FindById(id)) names.insert(tag->name);
    for (size_t i = 0; i < reads_.size(); ++i)
      for (const std::string& name : reads_[i])
        if (names.count(name)) marked_[i] = 1;
  }
  for (size_t i = 0; i < boxes_.size(); ++i) {
    if (!marked_[i] && !volatile_[i]) continue;
    marked_[i] = 0;
    const RECT before = boxes_[i];
    // The old record and boxes are moved out before Measure, which overwrites them, since the
    // comparison below needs both states.
    RecordingSurface oldRecord = std::move(records_[i]);
    std::vector<RECT> oldBoxes = std::move(primBoxes_[i]);
    records_[i] = RecordingSurface{};
    primBoxes_[i] = {};
    Measure(i);
    // The same primitives but for a few: only where those few paint (before and now) can a
    // pixel change. Otherwise the whole box, before and now.
    const auto& was = oldRecord.Primitives();
    const auto& now = records_[i].Primitives();
    // Primitives are compared position by position, so the counts must agree. If one text out of
    // 40 primitives changes, only its old and new boxes become dirty; an added primitive shifts
    // the rest and takes the other branch.
    if (was.size() == now.size() && oldBoxes.size() == was.size() && primBoxes_[i].size() == now.size()) {
      for (size_t k = 0; k < now.size(); ++k) {
        if (SamePaint(was[k], now[k]) && EqualRect(oldBoxes[k], primBoxes_[i][k])) continue;
        dirty.push_back(oldBoxes[k]);
        dirty.push_back(primBoxes_[i][k]);
      }
    } else {
      dirty.push_back(before);
      dirty.push_back(boxes_[i]);
    }
  }
  // Child windows: any change of the set or order repaints all of them.
  std::vector<Child> now = Children();
  // Windows are matched by handle and position, so a changed stacking order counts as a different
  // set.
  bool sameSet = now.size() == children_.size();
  for (size_t i = 0; sameSet && i < now.size(); ++i) sameSet = now[i].hwnd == children_[i].hwnd;
  for (size_t i = 0; i < now.size() || i < children_.size(); ++i) {
    // The !sameSet test must stay first: when the lists differ in length it ends the expression
    // before either is indexed past its end.
    const bool changed = !sameSet || now[i].box.left != children_[i].box.left || now[i].box.top != children_[i].box.top ||
                         now[i].box.right != children_[i].box.right || now[i].box.bottom != children_[i].box.bottom ||
                         now[i].signature != children_[i].signature;
    if (!changed) continue;
    // The new place has to be painted and the old one uncovered; for a moved child these are
    // different boxes.
    if (i < now.size()) dirty.push_back(now[i].box);
    if (i < children_.size()) dirty.push_back(children_[i].box);
  }
  children_ = std::move(now);
  // A box inside another is painted with it; the rest are painted one by one (a pixel in two
  // boxes comes out the same from each), so far-apart changes stay small.
  dirty.erase(std::remove_if(dirty.begin(), dirty.end(), [](const RECT& r) { return Empty(r); }), dirty.end());
  std::vector<RECT> kept;
  for (size_t i = 0; i < dirty.size(); ++i) {
    bool inside = false;
    // Of equal boxes the first survives. With A = {0,0,50,50}, B = {10,10,20,20} and C equal to A,
    // B falls inside A, C is dropped because A has the lower index, and A is kept.
    for (size_t j = 0; j < dirty.size() && !inside; ++j)
      inside = j != i && Contains(dirty[j], dirty[i]) && (!Contains(dirty[i], dirty[j]) || j < i);
    if (!inside) kept.push_back(dirty[i]);
  }
  dirty.swap(kept);
  int64_t area = 0;
  for (const RECT& r : dirty) area += Area(r);
  // Overlaps count twice in the sum. On an 800 by 600 canvas of 480000 pixels, a sum above 240000
  // leads to a full composition.
  if (area * 2 > int64_t(canvas_.Width()) * canvas_.Height()) {
    // Most of the canvas: one pass is cheaper than many clipped ones.
    Compose(canvas_, display_, window_);
    token_ = WholeToken();
    damage_.push_back(RECT{0, 0, canvas_.Width(), canvas_.Height()});
    return;
  }
  for (const RECT& r : dirty) {
    // Paint returns the part that really changed, so a box that came out with the same pixels adds
    // no damage.
    const RECT changed = Paint(r, children_);
    if (!Empty(changed)) damage_.push_back(changed);
  }
  if (damage_.size() > 256) {
    // Nobody takes them (a run without a viewer): keep one box around them all.
    RECT all{};
    for (const RECT& r : damage_) all = Union(all, r);
    damage_.assign(1, all);
  }
}

// Gives a number to the present composition, the same one to repainters on this share whose canvas
// size, drawings and children match. Without a share it is 0, which Paint takes as a sign to draw
// directly.
uint64_t Repainter::WholeToken() {
  if (!share_) return 0;
  std::string key;
  Append(key, canvas_.Width()), Append(key, canvas_.Height());
  for (size_t i = 0; i < drawings_.size(); ++i) {
    Append(key, ObjectPaintRect(display_.At(i)));
    Append(key, drawings_[i].size());
    key += drawings_[i];
  }
  for (const Child& c : children_) {
    Append(key, c.signature.size());
    key += c.signature;
  }
  // The zero is only a placeholder: a key seen before keeps its number, and a new one gets the
  // next number below.
  auto [it, added] = share_->wholes_.try_emplace(std::move(key), 0);
  if (added) {
    if (share_->wholes_.size() > 64) {
      // Old compositions nobody is in any more: start again with this one alone.
      std::string kept = it->first;
      // The key was copied first because clearing destroys the entry it points to. next_ is not
      // reset, so tokens held by other repainters or stored pictures are not handed out again for
      // different content.
      share_->wholes_.clear();
      it = share_->wholes_.emplace(std::move(kept), 0).first;
    }
    it->second = share_->next_++;
  }
  return it->second;
}

RECT Repainter::Paint(const RECT& rect, const std::vector<Child>& children) {
  // Returns the changed part of rect, and with a share also moves token_ on to name the new canvas
  // content.
  if (!share_ || token_ == 0) return Draw(rect, children);
  // Everything the box's pixels are made of: the content under it and what is drawn there.
  std::string key;
  for (size_t i = 0; i < boxes_.size(); ++i) {
    // These are the tests Draw uses to skip an object, so the key holds the drawings that can
    // reach the box and a change elsewhere does not spoil a match.
    if (!Meet(boxes_[i], rect)) continue;
    const RECT own = ObjectPaintRect(display_.At(i));
    if (std::max(own.left, rect.left) >= std::min(own.right, rect.right) ||
        std::max(own.top, rect.top) >= std::min(own.bottom, rect.bottom))
      continue;
    Append(key, own);
    Append(key, drawings_[i].size());
    key += drawings_[i];
  }
  key.push_back('|');
  for (const Child& c : children)
    if (Meet(c.box, rect)) {
      Append(key, c.signature.size());
      key += c.signature;
    }
  const int w = canvas_.Width();
  const int rw = int(rect.right - rect.left), rh = int(rect.bottom - rect.top);
  for (const PaintShare::Picture& p : share_->pictures_) {
    // The earlier content must match too, not just the new: p.changed was found against those
    // pixels and would be wrong for a canvas that started differently.
    if (p.before != token_ || !EqualRect(p.rect, rect) || p.key != key) continue;
    // Copied row by row, because the picture is packed at rw pixels per row while the canvas
    // advances by its full width w.
    for (int y = 0; y < rh; ++y)
      std::copy(p.pixels.begin() + std::ptrdiff_t(size_t(y) * size_t(rw)),
                p.pixels.begin() + std::ptrdiff_t(size_t(y + 1) * size_t(rw)),
                canvas_.MutableData() + size_t(rect.top + y) * size_t(w) + size_t(rect.left));
    // Taking the stored token lets this repainter also match the pictures that were painted on top
    // of this one.
    token_ = p.after;
    return p.changed;
  }
  const RECT changed = Draw(rect, children);
  const uint64_t before = token_;
  // The token moves on even if the picture is not stored below; keeping the old one would let a
  // later lookup match content the canvas no longer has.
  token_ = share_->next_++;
  // Once the pixel budget is used up, boxes are still drawn but no longer shared; the pictures
  // already stored stay usable.
  if (share_->pixels_ + size_t(rw) * size_t(rh) <= PaintShare::kMaxPixels) {
    share_->pixels_ += size_t(rw) * size_t(rh);
    PaintShare::Picture p;
    p.before = before, p.after = token_, p.rect = rect, p.key = std::move(key), p.changed = changed;
    p.pixels.resize(size_t(rw) * size_t(rh));
    for (int y = 0; y < rh; ++y) {
      const uint32_t* row = canvas_.Data() + size_t(rect.top + y) * size_t(w) + size_t(rect.left);
      std::copy(row, row + rw, p.pixels.begin() + std::ptrdiff_t(size_t(y) * size_t(rw)));
    }
    share_->pictures_.push_back(std::move(p));
  }
  return changed;
}

RECT Repainter::Draw(const RECT& rect, const std::vector<Child>& children) {
  // The pixels before, to report only the part that really changed.
  const int w = canvas_.Width();
  // rect must lie within the canvas, since row pointers are computed from it unchecked. The boxes
  // Update passes were clamped to the canvas when measured.
  const int rw = int(rect.right - rect.left), rh = int(rect.bottom - rect.top);
  before_.resize(size_t(rw) * size_t(rh));
  for (int y = 0; y < rh; ++y) {
    const uint32_t* row = canvas_.Data() + size_t(rect.top + y) * size_t(w) + size_t(rect.left);
    std::memcpy(before_.data() + size_t(y) * size_t(rw), row, size_t(rw) * sizeof(uint32_t));
  }
  // Object recordings hold canvas coordinates, so an origin left from earlier drawing would shift
  // them.
  canvas_.SetOrigin(0, 0);
  canvas_.SetClip(&rect);
  // The box is rebuilt from the background up, objects in index order and then children, so
  // nothing of the old picture shows through.
  canvas_.ClearRect(rect, kCanvasBackground);
  for (size_t i = 0; i < boxes_.size(); ++i) {
    if (!Meet(boxes_[i], rect)) continue;
    // Clipped as the full composition clips it: to its own rectangle within the dirty one.
    const RECT own = ObjectPaintRect(display_.At(i));
    const RECT clip{std::max(own.left, rect.left), std::max(own.top, rect.top), std::min(own.right, rect.right),
                    std::min(own.bottom, rect.bottom)};
    if (clip.left >= clip.right || clip.top >= clip.bottom) continue;
    canvas_.SetClip(&clip);
    // What the object drew when it was last measured: nothing it reads has changed since, or
    // it would have been measured again. A primitive that paints nowhere in the box is left out.
    const RecordingSurface& record = records_[i];
    const std::vector<RECT>& prims = primBoxes_[i];
    for (size_t k = 0; k < record.Primitives().size(); ++k)
      if (k >= prims.size() || Meet(prims[k], clip)) record.ReplayOne(k, canvas_);
  }
  // The last object's clip is still set and would cut the children off, so it is widened to the
  // whole box again.
  canvas_.SetClip(&rect);
  for (const Child& c : children)
    if (Meet(c.box, rect))
      if (CWnd* child = CWnd::FromHandle(c.hwnd)) DrawChild(canvas_, child);
  // Removed so that later drawing on the shared canvas is not confined to this box.
  canvas_.SetClip(nullptr);
  // Rows compared whole; within a changed row only the part outside the columns found so far.
  int l = rw, t = rh, r = 0, b = 0;
  const size_t rowBytes = size_t(rw) * sizeof(uint32_t);
  for (int y = 0; y < rh; ++y) {
    const uint32_t* now = canvas_.Data() + size_t(rect.top + y) * size_t(w) + size_t(rect.left);
    const uint32_t* old = before_.data() + size_t(y) * size_t(rw);
    if (std::memcmp(now, old, rowBytes) == 0) continue;
    if (t == rh) t = y;
    b = y + 1;
    int x = 0;
    while (x < l && now[x] == old[x]) ++x;
    l = std::min(l, x);
    int e = rw;
    while (e > r && now[e - 1] == old[e - 1]) --e;
    r = std::max(r, e);
  }
  // No column differed, so the repaint gave the same pixels and there is nothing to report.
  if (l >= r) return RECT{};
  return RECT{rect.left + l, rect.top + t, rect.left + r, rect.top + b};
}

std::vector<RECT> Repainter::TakeDamage() {
  std::vector<RECT> out;
  // Swapping hands the list over and leaves damage_ empty, so a rectangle is reported once.
  out.swap(damage_);
  return out;
}

}  // namespace orv
