#include <gtest/gtest.h>

#include "uBedDocument.h"
#include "uBedViewState.h"

// Each document carries its own view state; a copy that takes over a record
// takes its window and bed name, and nothing of how the origin is shown.
TEST(BedViewState, EachDocumentCarriesItsOwnAndACopyTakesWindowAndName) {
    TBedDocument live(nullptr, nullptr, nullptr);
    TBedDocument copy(nullptr, nullptr, nullptr);
    const TBedDocument& untouched = copy;
    EXPECT_EQ(ViewState(untouched).WindowSlot(), 0);
    EXPECT_TRUE(ViewState(untouched).UnitConnected());
    EXPECT_EQ(copy.Attachment(), nullptr);  // reading made none

    TBedViewState& origin = ViewState(live);
    origin.SetBedName(QStringLiteral("B9"));
    origin.SetWindowSlot(3);
    origin.SetDataMsgCount(12);
    origin.SetTag(4);
    origin.SetAnalgesiaOutput(true);
    EXPECT_EQ(&ViewState(live), &origin);  // made once, then found
    EXPECT_EQ(ViewState(copy).WindowSlot(), 0);

    ViewState(copy).SetStoppedCopy(true);
    copy.CopyFrom(&live);
    EXPECT_EQ(ViewState(copy).WindowSlot(), 0);  // the record's copy leaves the view alone
    CopyViewState(live, copy);
    const TBedViewState& taken = ViewState(copy);
    EXPECT_EQ(taken.WindowSlot(), 3);
    EXPECT_EQ(taken.BedName(), QStringLiteral("B9"));
    EXPECT_EQ(taken.DataMsgCount(), 0);
    EXPECT_EQ(taken.Tag(), 0);
    EXPECT_FALSE(taken.AnalgesiaOutput());
    EXPECT_TRUE(taken.StoppedCopy());
    EXPECT_FALSE(ViewState(live).StoppedCopy());
}
