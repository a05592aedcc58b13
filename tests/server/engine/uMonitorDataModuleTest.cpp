// The alarm dataset that the packet thread opens from the columns read at
// start has the table's columns, as the query would give them.
#include <gtest/gtest.h>

#include <memory>

#include "uDataBasePool.h"
#include "uDbTestSettings.h"
#include "uDocumentInfoExchange.h"
#include "uMemPool.h"
#include "uMonitorDataModule.h"
#include "uServerDataModule.h"
#include "uTestDatabase.h"

namespace {

// Opens one dataset from the remembered columns and one by a real query, then compares their field
// definitions one by one, in order.
TEST(MonitorDataModule, OpensTheAlarmDatasetWithTheColumnsReadAtStart) {
    kvtest::ScratchDatabase db("mondm");
    // Declared before the module and the options that keep its address, so it outlives them.
    TMemPool pool;
    TServerDataModule module(&pool, std::make_unique<TDataBasePool>(DbTestSettings(db)), nullptr);
    TDocumentInfoOptions options;
    options.Pool = &pool;
    options.DataModule = &module;
    TDocumentInfoExchange info(options);
    TMonitorDataModule link(module, info);

    TClientDataSet early;
    // Opening before the columns are loaded has to fail and leave the dataset closed.
    EXPECT_FALSE(link.OpenEmptyAlarmDataSet(&early));  // nothing read yet
    EXPECT_FALSE(early.Active());
    ASSERT_TRUE(link.LoadAlarmColumns());

    TClientDataSet queried;
    // The condition 1=2 matches no row, so the result has the table's columns and nothing else.
    ASSERT_TRUE(module.CreateCdsBySql("select * from document_warn where 1=2", {}, queried));
    TClientDataSet opened;
    ASSERT_TRUE(link.OpenEmptyAlarmDataSet(&opened));
    ASSERT_TRUE(opened.Active());
    EXPECT_TRUE(opened.IsEmpty());
    // Equal counts are required before the loop indexes both lists, and a count above 0 keeps the
    // loop from passing without comparing anything.
    ASSERT_EQ(opened.FieldDefs().Count(), queried.FieldDefs().Count());
    ASSERT_GT(queried.FieldDefs().Count(), 0);
    for (int i = 0; i < queried.FieldDefs().Count(); ++i) {
        const TFieldDef& got = opened.FieldDefs()[i];
        const TFieldDef& want = queried.FieldDefs()[i];
        EXPECT_EQ(got.Name, want.Name);
        EXPECT_EQ(got.DataType, want.DataType) << want.Name.toStdString();
        EXPECT_EQ(got.Size, want.Size) << want.Name.toStdString();
        EXPECT_EQ(got.Required, want.Required) << want.Name.toStdString();
    }
    EXPECT_EQ(opened.FieldCount(), queried.FieldCount());
}

}  // namespace
