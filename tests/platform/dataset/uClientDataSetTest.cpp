#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <limits>

#include "uClientDataSet.h"
#include "uDataSetStream.h"
#include "uMemoryStream.h"

// Readable failure messages.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// ------------------------------------------------------------ helpers

struct TForm {
    const char* Name;
    std::function<void(const TClientDataSet&, TClientDataSet&)> RoundTrip;
    friend void PrintTo(const TForm& f, std::ostream* os) { *os << f.Name; }
};

void ViaBytes(const TClientDataSet& from, TClientDataSet& to, TDataPacketFormat format) {
    to.LoadFromBytes(from.SaveToBytes(format));
}

void ViaPacked(const TClientDataSet& from, TClientDataSet& to, TDataPacketFormat format) {
    TMemoryStream stream;
    SaveToPackedStream(from, stream, format);
    ASSERT_GT(stream.Size(), 4);
    const unsigned char* p = stream.Memory();
    const uint32_t prefix = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    EXPECT_EQ(prefix, static_cast<uint32_t>(from.SaveToBytes(format).size()));
    LoadFromPackedStream(to, stream);
}

const TForm kForms[] = {
    {"Xml", [](const TClientDataSet& a, TClientDataSet& b) { ViaBytes(a, b, dfXMLUTF8); }},
    {"Binary", [](const TClientDataSet& a, TClientDataSet& b) { ViaBytes(a, b, dfBinary); }},
    {"PackedXml", [](const TClientDataSet& a, TClientDataSet& b) { ViaPacked(a, b, dfXMLUTF8); }},
    {"PackedBinary", [](const TClientDataSet& a, TClientDataSet& b) { ViaPacked(a, b, dfBinary); }},
};

// Every visible row and field, with nulls and "not changed" kept apart.
std::vector<std::vector<QString>> Dump(TClientDataSet& ds) {
    std::vector<std::vector<QString>> rows;
    std::vector<QString> header;
    for (int i = 0; i < ds.FieldCount(); ++i) {
        TField* f = ds.Fields(i);
        header.push_back(QStringLiteral("%1:%2:%3:%4")
                             .arg(f->FieldName())
                             .arg(static_cast<int>(f->DataType()))
                             .arg(f->Size())
                             .arg(ds.FieldDefs()[i].Required));
    }
    rows.push_back(header);
    for (ds.First(); !ds.Eof(); ds.Next()) {
        std::vector<QString> row{QString::number(static_cast<int>(ds.UpdateStatus()))};
        for (int i = 0; i < ds.FieldCount(); ++i) {
            TField* f = ds.Fields(i);
            if (f->IsNotChanged())
                row.push_back(QStringLiteral("<unchanged>"));
            else if (f->IsNull())
                row.push_back(QStringLiteral("<null>"));
            else if (f->DataType() == ftBlob)
                row.push_back(QString::fromLatin1(f->AsBytes().toHex()));
            else if (f->DataType() == ftFloat || f->DataType() == ftDateTime)
                row.push_back(QString::number(f->AsFloat(), 'g', 17));
            else
                row.push_back(f->AsString());
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::vector<QString>> DeltaDump(const TClientDataSet& ds) {
    auto delta = ds.Delta();
    return Dump(*delta);
}

void MakeKindsTable(TClientDataSet& ds) {
    ds.FieldDefs().Add("name", ftString, 60, true);
    ds.FieldDefs().Add("small", ftSmallint);
    ds.FieldDefs().Add("num", ftInteger);
    ds.FieldDefs().Add("big", ftLargeint);
    ds.FieldDefs().Add("ratio", ftFloat);
    ds.FieldDefs().Add("at", ftDateTime);
    ds.FieldDefs().Add("flag", ftBoolean);
    ds.FieldDefs().Add("data", ftBlob);
    ds.FieldDefs().Add("note", ftMemo);
    ds.CreateDataSet();

    ds.Append();
    ds.FieldByName("name")->SetAsString(
        QStringLiteral("王芳 \"双引号\" 'single' <b>&amp;</b>\n第二行\t制表"));
    ds.FieldByName("small")->SetAsInteger(-32768);
    ds.FieldByName("num")->SetAsInteger(std::numeric_limits<int32_t>::min());
    ds.FieldByName("big")->SetAsLargeInt(std::numeric_limits<int64_t>::min());
    ds.FieldByName("ratio")->SetAsFloat(0.1);
    ds.FieldByName("at")->SetAsString("1899-12-30");
    ds.FieldByName("flag")->SetAsBoolean(true);
    ds.FieldByName("data")->SetAsBytes(QByteArray("\0\x01\xFF\0zlib\0", 10));
    ds.FieldByName("note")->SetAsString(QStringLiteral("多行\r\n备注 \"引号\""));
    ds.Post();

    ds.Append();
    ds.FieldByName("name")->SetAsString("");  // empty text is not null
    ds.FieldByName("small")->SetAsInteger(32767);
    ds.FieldByName("num")->SetAsInteger(std::numeric_limits<int32_t>::max());
    ds.FieldByName("big")->SetAsLargeInt(std::numeric_limits<int64_t>::max());
    ds.FieldByName("ratio")->SetAsFloat(-1.2345678901234567e300);
    ds.FieldByName("at")->SetAsDateTime(EncodeDateTime(2014, 3, 5, 10, 30, 15, 250));
    ds.FieldByName("flag")->SetAsBoolean(false);
    ds.FieldByName("data")->SetAsBytes(QByteArray(1, '\0'));
    ds.FieldByName("note")->SetAsString("");
    ds.Post();

    ds.Append();  // everything null but the required name
    ds.FieldByName("name")->SetAsString("nulls");
    ds.Post();

    ds.Append();
    ds.FieldByName("name")->SetAsString("before 1899");
    ds.FieldByName("at")->SetAsDateTime(EncodeDateTime(1850, 6, 1, 6, 0, 0));
    ds.FieldByName("ratio")->SetAsFloat(1.0 / 3.0);
    ds.Post();
    ds.MergeChangeLog();
}

// A small keyed table, its change log empty.
void MakeKeyedTable(TClientDataSet& ds) {
    ds.FieldDefs().Add("id", ftInteger, 0, true);
    ds.FieldDefs().Add("name", ftString, 20);
    ds.FieldDefs().Add("score", ftFloat);
    ds.CreateDataSet();
    for (int i = 1; i <= 5; ++i) {
        ds.Append();
        ds.FieldByName("id")->SetAsInteger(i);
        ds.FieldByName("name")->SetAsString(QStringLiteral("行%1").arg(i));
        ds.FieldByName("score")->SetAsFloat(i * 1.5);
        ds.Post();
    }
    ds.MergeChangeLog();
}

void EditRow(TClientDataSet& ds, int id, const std::function<void()>& change) {
    ASSERT_TRUE(ds.Locate("id", id));
    ds.Edit();
    change();
    ds.Post();
}

// Inserts, a key change, a key taken again after a delete, a field set to
// null, a modification of an inserted row: their order matters on replay.
void MakeChanges(TClientDataSet& ds) {
    EditRow(ds, 2, [&] { ds.FieldByName("id")->SetAsInteger(20); });
    ds.Append();
    ds.FieldByName("id")->SetAsInteger(2);
    ds.FieldByName("name")->SetAsString(QStringLiteral("新的二"));
    ds.Post();
    ASSERT_TRUE(ds.Locate("id", 3));
    ds.Delete();
    ds.Append();
    ds.FieldByName("id")->SetAsInteger(3);
    ds.FieldByName("name")->SetAsString(QStringLiteral("新的三"));
    ds.FieldByName("score")->SetAsFloat(9);
    ds.Post();
    EditRow(ds, 4, [&] { ds.FieldByName("score")->Clear(); });
    EditRow(ds, 2, [&] { ds.FieldByName("score")->SetAsFloat(2.25); });  // the new 2
}

// Replays a change set on a table keyed by id, the way a resolver would.
void ApplyDelta(TClientDataSet& target, TClientDataSet& delta) {
    std::vector<QVariant> oldKey;
    for (delta.First(); !delta.Eof(); delta.Next()) {
        switch (delta.UpdateStatus()) {
            case usUnmodified:
                oldKey = {delta.FieldByName("id")->AsVariant()};
                break;
            case usModified:
                ASSERT_TRUE(target.Locate("id", oldKey[0]));
                target.Edit();
                for (int i = 0; i < delta.FieldCount(); ++i)
                    if (!delta.Fields(i)->IsNotChanged())
                        target.Fields(i)->SetAsVariant(delta.Fields(i)->AsVariant());
                target.Post();
                break;
            case usInserted:
                ASSERT_FALSE(target.Locate("id", delta.FieldByName("id")->AsVariant())) << "key taken";
                target.Append();
                for (int i = 0; i < delta.FieldCount(); ++i)
                    target.Fields(i)->SetAsVariant(delta.Fields(i)->AsVariant());
                target.Post();
                break;
            case usDeleted:
                ASSERT_TRUE(target.Locate("id", delta.FieldByName("id")->AsVariant()));
                target.Delete();
                break;
        }
    }
}

std::vector<std::vector<QString>> SortedById(TClientDataSet& ds) {
    ds.SetIndexFieldNames("id");
    auto rows = Dump(ds);
    ds.SetIndexFieldNames("");
    return rows;
}

// ------------------------------------------------------------ stream forms

class DataSetStreamForms : public ::testing::TestWithParam<TForm> {};

TEST_P(DataSetStreamForms, FieldKindsRoundTrip) {
    TClientDataSet source;
    MakeKindsTable(source);
    TClientDataSet copy;
    GetParam().RoundTrip(source, copy);
    EXPECT_EQ(Dump(copy), Dump(source));

    // Spot checks through the typed readers.
    copy.First();
    EXPECT_EQ(copy.FieldByName("name")->AsString(),
              QStringLiteral("王芳 \"双引号\" 'single' <b>&amp;</b>\n第二行\t制表"));
    EXPECT_EQ(copy.FieldByName("data")->AsBytes(), QByteArray("\0\x01\xFF\0zlib\0", 10));
    EXPECT_EQ(copy.FieldByName("at")->AsDateTime(), 0.0);
    EXPECT_EQ(copy.FieldByName("at")->AsString(), "1899-12-30");
    EXPECT_FALSE(copy.FieldByName("at")->IsNull());
    copy.Next();
    EXPECT_EQ(copy.FieldByName("at")->AsString(), "2014-03-05 10:30:15");
    EXPECT_EQ(DecodeDateTime(copy.FieldByName("at")->AsDateTime()).MSec, 250);
    EXPECT_FALSE(copy.FieldByName("name")->IsNull());
    copy.Next();
    EXPECT_TRUE(copy.FieldByName("small")->IsNull());
    EXPECT_TRUE(copy.FieldByName("data")->IsNull());
    EXPECT_EQ(copy.FieldByName("num")->AsInteger(), 0);
    copy.Next();
    EXPECT_EQ(copy.FieldByName("at")->AsString(), "1850-06-01 06:00:00");
}

TEST_P(DataSetStreamForms, EmptyTableKeepsItsFields) {
    TClientDataSet source;
    MakeKindsTable(source);
    source.EmptyDataSet();
    TClientDataSet copy;
    GetParam().RoundTrip(source, copy);
    EXPECT_EQ(copy.RecordCount(), 0);
    EXPECT_TRUE(copy.Eof());
    EXPECT_EQ(Dump(copy), Dump(source));
}

// Field names that are no XML names ("0", "1分", "a b") keep their names,
// beside a field whose name the writer's stand-in could take.
TEST_P(DataSetStreamForms, FieldNamesThatAreNoXmlNamesRoundTrip) {
    TClientDataSet source;
    for (const char* name : {"Item", "0", "_0", "1分", "a b"}) source.FieldDefs().Add(QString::fromUtf8(name), ftString, 20);
    source.CreateDataSet();
    source.Append();
    for (int i = 0; i < source.FieldCount(); ++i) source.Fields(i)->SetAsString(QStringLiteral("v%1").arg(i));
    source.Post();
    TClientDataSet copy;
    GetParam().RoundTrip(source, copy);
    ASSERT_EQ(copy.FieldCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(copy.Fields(i)->FieldName(), source.Fields(i)->FieldName());
        EXPECT_EQ(copy.Fields(i)->AsString(), QStringLiteral("v%1").arg(i));
    }
}

TEST_P(DataSetStreamForms, ChangeLogSurvivesAndReplaysInOrder) {
    TClientDataSet original;
    MakeKeyedTable(original);
    TClientDataSet changed;
    changed.LoadFromBytes(original.Data());
    MakeChanges(changed);
    ASSERT_EQ(changed.ChangeCount(), 5);  // 20, new 2, deleted 3, new 3, 4

    // The whole dataset with its pending changes.
    TClientDataSet copy;
    GetParam().RoundTrip(changed, copy);
    EXPECT_EQ(Dump(copy), Dump(changed));
    EXPECT_EQ(copy.ChangeCount(), changed.ChangeCount());
    EXPECT_EQ(DeltaDump(copy), DeltaDump(changed));

    // The change set alone, as clients send it.
    TClientDataSet delta;
    GetParam().RoundTrip(*changed.Delta(), delta);
    EXPECT_TRUE(delta.IsDelta());
    EXPECT_EQ(Dump(delta), DeltaDump(changed));

    TClientDataSet replayed;
    replayed.LoadFromBytes(original.Data());
    ApplyDelta(replayed, delta);
    replayed.MergeChangeLog();
    copy.MergeChangeLog();
    EXPECT_EQ(SortedById(replayed), SortedById(copy));

    // Cancelling the loaded changes gives the original back.
    TClientDataSet again;
    GetParam().RoundTrip(changed, again);
    again.CancelUpdates();
    EXPECT_EQ(again.ChangeCount(), 0);
    EXPECT_EQ(Dump(again), Dump(original));
}

INSTANTIATE_TEST_SUITE_P(Forms, DataSetStreamForms, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(DataSetDelta, RowsStatusesAndNullVersusUnchanged) {
    TClientDataSet ds;
    MakeKeyedTable(ds);
    MakeChanges(ds);
    auto delta = ds.Delta();
    std::vector<TUpdateStatus> statuses;
    for (delta->First(); !delta->Eof(); delta->Next()) statuses.push_back(delta->UpdateStatus());
    // 2→20 (old, new), new 2, deleted 3, new 3, 4 score cleared (old, new).
    const std::vector<TUpdateStatus> expected{usUnmodified, usModified,   usInserted, usDeleted,
                                              usInserted,   usUnmodified, usModified};
    EXPECT_EQ(statuses, expected);

    delta->First();
    EXPECT_EQ(delta->FieldByName("id")->AsInteger(), 2);
    EXPECT_EQ(delta->FieldByName("score")->AsFloat(), 3.0);
    delta->Next();  // 2 became 20; name and score never changed
    EXPECT_EQ(delta->FieldByName("id")->AsInteger(), 20);
    EXPECT_TRUE(delta->FieldByName("name")->IsNotChanged());
    EXPECT_TRUE(delta->FieldByName("name")->IsNull());
    EXPECT_TRUE(delta->FieldByName("score")->IsNotChanged());
    delta->Next();  // the inserted row carries every field, edited later
    EXPECT_EQ(delta->FieldByName("name")->AsString(), QStringLiteral("新的二"));
    EXPECT_EQ(delta->FieldByName("score")->AsFloat(), 2.25);
    EXPECT_FALSE(delta->FieldByName("score")->IsNotChanged());
    delta->Next();  // the deleted row with the values it had
    EXPECT_EQ(delta->FieldByName("name")->AsString(), QStringLiteral("行3"));
    delta->Last();  // set to null: null, but changed
    EXPECT_TRUE(delta->FieldByName("score")->IsNull());
    EXPECT_FALSE(delta->FieldByName("score")->IsNotChanged());
    EXPECT_TRUE(delta->FieldByName("id")->IsNotChanged());
    EXPECT_EQ(delta->ChangeCount(), 0);
}

TEST(DataSetDelta, EditsThatCancelOutLeaveNoChange) {
    TClientDataSet ds;
    MakeKeyedTable(ds);
    EditRow(ds, 1, [&] { ds.FieldByName("name")->SetAsString("x"); });
    EditRow(ds, 1, [&] { ds.FieldByName("name")->SetAsString(QStringLiteral("行1")); });
    EXPECT_EQ(ds.ChangeCount(), 0);
    ds.Append();
    ds.FieldByName("id")->SetAsInteger(9);
    ds.Post();
    EditRow(ds, 9, [&] { ds.FieldByName("name")->SetAsString("nine"); });
    EXPECT_EQ(ds.UpdateStatus(), usInserted);
    ds.Delete();  // an inserted row deleted again leaves nothing
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(ds.Delta()->RecordCount(), 0);
}

// ------------------------------------------------------------ bad packets

class DataSetBadPackets : public ::testing::Test {
protected:
    void SetUp() override {
        MakeKeyedTable(m_Ds);
        EditRow(m_Ds, 1, [&] { m_Ds.FieldByName("name")->SetAsString("pending"); });
        m_Ds.SetTag(12);
        m_Before = Dump(m_Ds);
    }
    void ExpectRefused(const QByteArray& packet, const char* what) {
        try {
            m_Ds.LoadFromBytes(packet);
            ADD_FAILURE() << what << ": loaded";
        } catch (const EDataSetError& e) {
            EXPECT_FALSE(e.Message().isEmpty());
        }
        EXPECT_EQ(Dump(m_Ds), m_Before) << what;
        EXPECT_EQ(m_Ds.ChangeCount(), 1) << what;
    }
    TClientDataSet m_Ds;
    std::vector<std::vector<QString>> m_Before;
};

TEST_F(DataSetBadPackets, MalformedXml) {
    TClientDataSet other;
    MakeKindsTable(other);
    const QByteArray xml = other.SaveToBytes(dfXML);
    ExpectRefused(xml.left(xml.size() / 2), "cut XML");
    ExpectRefused(QByteArray(xml).replace("<ROW ", "<ROW <"), "broken tag");
    ExpectRefused(QByteArray(xml).replace("fieldtype=\"i4\"", "fieldtype=\"nested\""), "unknown field type");
    ExpectRefused(QByteArray(xml).replace("num=\"2147483647\"", "num=\"many\""), "bad integer");
    ExpectRefused("<?xml version=\"1.0\"?><html/>", "not a data packet");
    ExpectRefused("just text", "no XML at all");
    ExpectRefused(QByteArray(), "empty");
}

// A one-field packet written by hand, its ROW's name attribute as given.
QByteArray HandWrittenPacket(const QByteArray& name, const QByteArray& doctype = {}) {
    return doctype +
           "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"name\" fieldtype=\"string\" "
           "WIDTH=\"40\"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW name=\"" +
           name + "\"/></ROWDATA></DATAPACKET>";
}

// Only XML's own entities and character references are read. Entities of a
// DOCTYPE are neither expanded nor fetched, and no external subset is loaded:
// the files below would make every packet readable if they were.
TEST_F(DataSetBadPackets, DeclaredEntities) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto file = [&](const char* name, const QByteArray& content) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return QUrl::fromLocalFile(f.fileName()).toEncoded();
    };
    const QByteArray text = file("text.ent", "fetched");
    const QByteArray decl = file("decl.ent", "<!ENTITY leaked \"fetched\">");
    const QByteArray dtd = file("packet.dtd", "<!ENTITY leaked \"fetched\">");
    const QByteArray internal =
        "<!DOCTYPE DATAPACKET [<!ENTITY ext SYSTEM \"" + text + "\"><!ENTITY own \"declared\">]>";
    ExpectRefused(HandWrittenPacket("&ext;", internal), "external entity in a value");
    ExpectRefused(HandWrittenPacket("&own;", internal), "internal entity in a value");
    ExpectRefused(HandWrittenPacket("x", internal).replace("<ROWDATA>", "<ROWDATA>&ext;"),
                  "external entity in content");
    ExpectRefused(
        HandWrittenPacket("&leaked;", "<!DOCTYPE DATAPACKET [<!ENTITY % p SYSTEM \"" + decl + "\"> %p;]>"),
        "external parameter entity");
    ExpectRefused(HandWrittenPacket("&leaked;", "<!DOCTYPE DATAPACKET SYSTEM \"" + dtd + "\">"),
                  "entity of an external subset");
}

TEST(DataSetXmlPacket, EscapesInHandWrittenPackets) {
    TClientDataSet ds;
    // A literal tab in an attribute reads as a space, an escaped one as a tab.
    ds.LoadFromBytes(
        HandWrittenPacket("a&#38;#38;b &amp;lt; &#x4E2D;&#9;\t&quot;&apos;&gt;", "<!DOCTYPE DATAPACKET>"));
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("name")->AsString(), QStringLiteral("a&#38;b &lt; 中\t \"'>"));
}

TEST_F(DataSetBadPackets, TruncatedBinary) {
    TClientDataSet other;
    MakeKindsTable(other);
    const QByteArray bin = other.SaveToBytes(dfBinary);
    for (qsizetype n = 4; n < bin.size(); ++n) ExpectRefused(bin.left(n), "truncated binary");
    ExpectRefused(bin + QByteArray(3, 'x'), "bytes behind the records");
}

TEST_F(DataSetBadPackets, WrongSizePrefix) {
    TClientDataSet other;
    MakeKindsTable(other);
    for (auto format : {dfXMLUTF8, dfBinary}) {
        TMemoryStream packed;
        SaveToPackedStream(other, packed, format);
        for (int delta : {-1, 1, -100, 1000}) {
            TMemoryStream bad;
            bad.Bytes() = packed.Bytes();
            unsigned char* p = bad.Memory();
            const uint32_t size = (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24) + delta;
            for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(size >> (8 * i));
            try {
                LoadFromPackedStream(m_Ds, bad);
                ADD_FAILURE() << "loaded with prefix off by " << delta;
            } catch (const EDataSetError& e) {
                EXPECT_FALSE(e.Message().isEmpty());
            }
            EXPECT_EQ(Dump(m_Ds), m_Before);
        }
        TMemoryStream cut;
        cut.Bytes().assign(packed.Bytes().begin(), packed.Bytes().begin() + 3);
        EXPECT_THROW(LoadFromPackedStream(m_Ds, cut), EDataSetError);
        EXPECT_EQ(Dump(m_Ds), m_Before);
    }
}

// ------------------------------------------------------------ cursor and editing

TEST(DataSetCursor, NavigationAndRecNo) {
    TClientDataSet ds;
    MakeKeyedTable(ds);
    std::vector<int> ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("id")->AsInteger());
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(ds.RecNo(), 5);  // Next at the last row leaves it current
    ids.clear();
    for (ds.Last(); !ds.Bof(); ds.Prior()) ids.push_back(ds.FieldByName("id")->AsInteger());
    EXPECT_EQ(ids, (std::vector<int>{5, 4, 3, 2, 1}));
    ds.SetRecNo(3);
    EXPECT_EQ(ds.FieldByName("id")->AsInteger(), 3);
    ds.Delete();
    EXPECT_EQ(ds.FieldByName("id")->AsInteger(), 4);  // the next row becomes current
    EXPECT_EQ(ds.RecordCount(), 4);
    ds.Last();
    ds.Delete();
    EXPECT_EQ(ds.FieldByName("id")->AsInteger(), 4);
    EXPECT_TRUE(ds.Eof());

    TClientDataSet empty;
    empty.FieldDefs().Add("a", ftInteger);
    empty.CreateDataSet();
    empty.First();
    EXPECT_TRUE(empty.Eof() && empty.Bof());
    EXPECT_EQ(empty.RecNo(), 0);
    EXPECT_TRUE(empty.FieldByName("a")->IsNull());
    EXPECT_THROW(empty.Edit(), EDataSetError);
    EXPECT_THROW(empty.Delete(), EDataSetError);
}

TEST(DataSetCursor, LocateFilterAndIndex) {
    TClientDataSet ds;
    ds.FieldDefs().Add("sys_language", ftInteger);
    ds.FieldDefs().Add("frm_name", ftString, 40);
    ds.FieldDefs().Add("ctl_name", ftString, 40);
    ds.FieldDefs().Add("ctl_text", ftString, 100);
    ds.CreateDataSet();
    const char* rows[][3] = {{"TFrmMain", "btnOk", "确定"},
                             {"TFrmMain", "btnCancel", "取消"},
                             {"TFrmLogin", "btnOk", "登录"},
                             {"TfrmLogin", "edtUser", "用户"}};
    for (auto& r : rows) {
        ds.Append();
        ds.FieldByName("sys_language")->SetAsInteger(1);
        ds.FieldByName("frm_name")->SetAsString(r[0]);
        ds.FieldByName("ctl_name")->SetAsString(r[1]);
        ds.FieldByName("ctl_text")->SetAsString(QString::fromUtf8(r[2]));
        ds.Post();
    }
    ASSERT_TRUE(ds.Locate("sys_language;frm_name;ctl_name", QVariantList{1, "TFrmLogin", "btnOk"}));
    EXPECT_EQ(ds.FieldByName("ctl_text")->AsString(), QStringLiteral("登录"));
    EXPECT_FALSE(ds.Locate("frm_name;ctl_name", QVariantList{"TFrmLogin", "edtUser"}));
    EXPECT_EQ(ds.FieldByName("ctl_text")->AsString(), QStringLiteral("登录"));  // not moved
    EXPECT_TRUE(
        ds.Locate("frm_name;ctl_name", QVariantList{"TFrmLogin", "edtUser"}, {.CaseInsensitive = true}));
    EXPECT_TRUE(ds.Locate("ctl_name", "btnC", {.PartialKey = true}));
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_TRUE(ds.Locate("sys_language", "1"));  // text keys are converted
    EXPECT_THROW(ds.Locate("nosuch", 1), EDataSetError);

    ds.SetFilter([](TClientDataSet& d) { return d.FieldByName("ctl_name")->AsString() == "btnOk"; });
    ds.SetFiltered(true);
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_FALSE(ds.Locate("ctl_name", "btnCancel"));
    ds.SetIndexFieldNames("ctl_text");
    ds.First();
    EXPECT_EQ(ds.FieldByName("ctl_text")->AsString(), QStringLiteral("登录"));  // U+767B sorts before U+786E
    ds.SetFiltered(false);
    ds.SetIndexFieldNames("frm_name");
    std::vector<QString> order;
    for (ds.First(); !ds.Eof(); ds.Next()) order.push_back(ds.FieldByName("ctl_name")->AsString());
    // Case-sensitive: TFrmLogin, TFrmMain, TFrmMain, TfrmLogin; ties keep their order.
    EXPECT_EQ(order, (std::vector<QString>{"btnOk", "btnOk", "btnCancel", "edtUser"}));
}

TEST(DataSetCursor, CloneSharesRowsAndEdits) {
    TClientDataSet ds;
    MakeKeyedTable(ds);
    ds.SetTag(14);
    ds.SetIndexFieldNames("score");
    ds.Last();
    TClientDataSet clone;
    clone.CloneCursor(&ds, false, false);
    EXPECT_EQ(clone.FieldByName("id")->AsInteger(), 5);  // starts on the source's row
    EXPECT_EQ(clone.IndexFieldNames(), "score");
    clone.Edit();
    clone.FieldByName("name")->SetAsString("from clone");
    clone.Post();
    EXPECT_EQ(ds.FieldByName("name")->AsString(), "from clone");
    EXPECT_EQ(ds.ChangeCount(), 1);
    ds.First();
    ds.Delete();
    EXPECT_EQ(clone.RecordCount(), 4);
    TClientDataSet reset;
    reset.CloneCursor(&ds, true);
    EXPECT_EQ(reset.IndexFieldNames(), "");
    EXPECT_EQ(reset.RecNo(), 1);

    // Loading gives the dataset rows of its own; the clone keeps the old ones.
    TClientDataSet other;
    MakeKindsTable(other);
    ds.LoadFromBytes(other.Data());
    EXPECT_EQ(clone.RecordCount(), 4);
    EXPECT_EQ(clone.FieldCount(), 3);
    EXPECT_EQ(ds.FieldCount(), 9);
    EXPECT_EQ(ds.Tag(), 14);
}

TEST(DataSetEditing, ModesConversionsAndCancel) {
    TClientDataSet ds;
    MakeKeyedTable(ds);
    EXPECT_EQ(ds.RecNo(), 5);  // the last row appended stays current
    ds.First();
    EXPECT_THROW(ds.FieldByName("name")->SetAsString("x"), EDataSetError);  // not editing
    ds.Edit();
    ds.FieldByName("name")->SetAsString("changed");
    EXPECT_EQ(ds.FieldByName("name")->AsString(), "changed");
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("name")->AsString(), QStringLiteral("行1"));
    EXPECT_EQ(ds.ChangeCount(), 0);

    ds.Append();
    EXPECT_THROW(ds.Post(), EDataSetError);  // id is required
    EXPECT_THROW(ds.FieldByName("id")->SetAsString("abc"), EDataSetError);
    ds.FieldByName("id")->SetAsString(" 42 ");
    ds.FieldByName("score")->SetAsString("");  // empty text sets a number to null
    ds.Post();
    EXPECT_EQ(ds.FieldByName("id")->AsInteger(), 42);
    EXPECT_TRUE(ds.FieldByName("score")->IsNull());
    EXPECT_EQ(ds.FieldByName("id")->AsVariant(), QVariant(42));
    EXPECT_EQ(ds.RecNo(), 6);

    TClientDataSet small;
    small.FieldDefs().Add("s", ftSmallint);
    small.FieldDefs().Add("b", ftBlob);
    small.CreateDataSet();
    small.Append();
    EXPECT_THROW(small.FieldByName("s")->SetAsInteger(40000), EDataSetError);
    TMemoryStream in;
    in.Write("\0ab", 3);
    small.FieldByName("b")->LoadFromStream(in);
    small.Post();
    TMemoryStream out;
    small.FieldByName("b")->SaveToStream(out);
    EXPECT_EQ(out.Bytes(), in.Bytes());
    EXPECT_EQ(small.FieldByName("b")->BlobSize(), 3);
    small.EmptyDataSet();
    EXPECT_EQ(small.RecordCount(), 0);
    EXPECT_EQ(small.ChangeCount(), 0);
    EXPECT_EQ(small.FieldCount(), 2);
}

// ------------------------------------------------------------ date-times

TEST(DateTime, ClassLibraryForm) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
    EXPECT_EQ(EncodeDate(2014, 3, 5), 41703.0);
    const TDateTimeParts p = DecodeDateTime(-1.25);
    EXPECT_EQ(p.Year * 10000 + p.Month * 100 + p.Day, 18991229);
    EXPECT_EQ(p.Hour, 6);
    EXPECT_EQ(DateTimeToText(0), "1899-12-30");
    EXPECT_EQ(DateTimeToText(EncodeDateTime(2014, 3, 5, 8, 5, 9)), "2014-03-05 08:05:09");
    TDateTime v = 0;
    EXPECT_TRUE(TextToDateTime(u"2014/3/5 8:05", v));
    EXPECT_EQ(v, EncodeDateTime(2014, 3, 5, 8, 5));
    EXPECT_FALSE(TextToDateTime(u"2014-02-30", v));
    EXPECT_THROW(EncodeDate(2014, 13, 1), EDataSetError);
    const QDateTime q(QDate(2020, 2, 29), QTime(23, 59, 59, 999));
    EXPECT_EQ(DateTimeToQDateTime(DateTimeFromQDateTime(q)), q);
}

}  // namespace
