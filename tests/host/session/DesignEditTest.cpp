// Engineering changes on a display of the real module: snapping, the object's own shape, one
// engineer per object, undo of the last change.
#include <gtest/gtest.h>

#include "host/display/SettingsRecord.h"
#include "host/session/Commands.h"
#include "host/session/DesignEdit.h"
#include "tests/host/display/ModuleDisplay.h"

namespace orv {
namespace {

// Each test gets one object at its default size and an editor with a grid of 10, so expected
// corners are multiples of 10.
class DesignEdit : public test::ModuleDisplayTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LoadDisplay());
    ASSERT_NE(display->Add(), nullptr);  // 0,0,188,321 at 96 dots per inch
    editor = std::make_unique<DesignEditor>(*display, 10);
  }
  std::string Rect(size_t i) { return RectValue(display->At(i)->GetBounds()); }
  std::string Title(size_t i) { return DocumentSetting(display->Settings(i)->documentAnsi, "Title"); }

  std::unique_ptr<DesignEditor> editor;
};

TEST_F(DesignEdit, MovesAndResizesOnTheGridInTheObjectsOwnShape) {
  ASSERT_EQ(Rect(0), "0,0,188,321");
  // The asked rectangle is still 188 by 321, so this is a pure move: 23 goes down to 20, 47 goes
  // up to 50, and the far corner follows at 20+188 and 50+321.
  auto moved = editor->Place("ann", 0, RECT{23, 47, 211, 368});
  ASSERT_TRUE(moved.ok()) << moved.error().Describe();
  EXPECT_EQ(Rect(0), "20,50,208,371") << "the corner snaps, the size stays";
  ASSERT_EQ(moved->size(), 1u);
  EXPECT_EQ(moved->at(0).user, "ann");
  EXPECT_EQ(moved->at(0).key, "rect");
  EXPECT_EQ(moved->at(0).oldValue, "0,0,188,321");
  EXPECT_EQ(moved->at(0).newValue, "20,50,208,371");

  // The width 103 snaps to 100. The asked height of 40 does not count, since the width has changed
  // and the object sets its own height from it.
  auto resized = editor->Place("ann", 0, RECT{20, 50, 123, 90});
  ASSERT_TRUE(resized.ok());
  EXPECT_EQ(Rect(0), "20,50,120,220") << "the width snaps to 100, the object makes the height 170";
  // Here the width stays 100 and the height is 344, which snaps to 340. The object answers with
  // 200 by 340, the same proportion as 100 by 170.
  auto taller = editor->Place("ann", 0, RECT{20, 50, 120, 394});
  ASSERT_TRUE(taller.ok());
  EXPECT_EQ(Rect(0), "20,50,220,390") << "a new height snaps to 340: the object derives the width";

  // Width 203 snaps to 200, the width the object already has, and the height is still 340. The
  // size is therefore unchanged and just the corner moves.
  auto far = editor->Place("ann", 0, RECT{2004, 3006, 2207, 3346});
  ASSERT_TRUE(far.ok());
  EXPECT_EQ(Rect(0), "2000,3010,2200,3350") << "a width that snaps back to the old one is a move";
  EXPECT_EQ(display->Extent().cx, 2200) << "the display grows with its objects";
  EXPECT_EQ(display->Extent().cy, 3350);
  EXPECT_FALSE(editor->Place("ann", 0, RECT{5, 5, 5, 50}).ok()) << "an empty rectangle";
  EXPECT_FALSE(editor->Place("ann", 3, RECT{0, 0, 10, 17}).ok()) << "no such object";
}

TEST_F(DesignEdit, OneEngineerAtATimePerObject) {
  // A successful edit is enough to make ann the holder; she does not call Take first.
  ASSERT_TRUE(editor->Place("ann", 0, RECT{10, 10, 198, 331}).ok());
  EXPECT_EQ(editor->Holder(0), "ann");
  auto refused = editor->Place("bob", 0, RECT{50, 50, 238, 371});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("being changed by ann"), std::string::npos);
  EXPECT_FALSE(editor->Remove("bob", 0).ok());
  EXPECT_EQ(Rect(0), "10,10,198,331");
  // The new object gets the snapped corner 300,10 and the default size, so it ends at 488,331.
  // Whoever adds an object holds it at once.
  auto added = editor->Add("bob", POINT{304, 11});
  ASSERT_TRUE(added.ok());
  EXPECT_EQ(Rect(1), "300,10,488,331");
  EXPECT_EQ(editor->Holder(1), "bob");
  EXPECT_FALSE(editor->Take("ann", 1).ok());
  // Giving up the hold is what lets bob's earlier, refused rectangle through unchanged.
  editor->Release("ann");
  EXPECT_TRUE(editor->Place("bob", 0, RECT{50, 50, 238, 371}).ok());
  EXPECT_EQ(Rect(0), "50,50,238,371");
}

TEST_F(DesignEdit, TheLastChangeIsUndoneByWhoeverMadeIt) {
  ASSERT_TRUE(SetSettings(*display, 0, {{"Title", "Feed"}}).ok());
  ASSERT_TRUE(display->Add() != nullptr);
  ASSERT_TRUE(SetSettings(*display, 1, {{"Title", "Second"}}).ok());
  // The copy is appended as object 2 with the settings of object 0, at the snapped corner 400,400.
  auto copied = editor->Copy("ann", 0, POINT{401, 399});
  ASSERT_TRUE(copied.ok()) << copied.error().Describe();
  ASSERT_EQ(display->Size(), 3u);
  EXPECT_EQ(Title(2), "Feed");
  EXPECT_EQ(Rect(2), "400,400,588,721");

  // Removing object 0 shifts the others down, so the object titled Second becomes number 0. An
  // empty new value in the returned change stands for a removed object.
  auto removed = editor->Remove("ann", 0);
  ASSERT_TRUE(removed.ok());
  ASSERT_EQ(display->Size(), 2u);
  EXPECT_EQ(Title(0), "Second");
  EXPECT_EQ(removed->at(0).oldValue, "0,0,188,321");
  EXPECT_EQ(removed->at(0).newValue, "");

  EXPECT_FALSE(editor->Undo("bob").ok()) << "bob did not make it";
  // Undo has to put the object back at index 0, not at the end, so that the later objects get
  // their old numbers again. The change it returns has old and new values swapped.
  auto undone = editor->Undo("ann");
  ASSERT_TRUE(undone.ok()) << undone.error().Describe();
  ASSERT_EQ(display->Size(), 3u);
  EXPECT_EQ(Title(0), "Feed") << "back in its place with its settings";
  EXPECT_EQ(Title(1), "Second");
  EXPECT_EQ(Rect(0), "0,0,188,321");
  EXPECT_EQ(undone->at(0).oldValue, "") << "undone: the object comes back";
  EXPECT_EQ(undone->at(0).newValue, "0,0,188,321");
  // The copy made earlier was ann's change too, but it cannot be undone any more, and the display
  // keeps its three objects.
  EXPECT_FALSE(editor->Undo("ann").ok()) << "one change back only";
  EXPECT_EQ(display->Size(), 3u);
}

}  // namespace
}  // namespace orv
