// The editor's patient data from the hospital: the identity card on a
// scripted reader, offscreen.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLineEdit>
#include <memory>

#include "uAlarmPlayer.h"
#include "uDocumentInfo.h"
#include "uIdCardReader.h"
#include "uMessageBoxRecorder.h"
#include "uScriptedIdCardReader.h"
#include "uWaveFile.h"

namespace {

// Runs the editor's card reading against scripted results and compares four traces of each run:
// the library calls in order, the message boxes, the number field and the beeps. Texts and
// BeepStarts reduce two recorders to values that can be compared, and kOptions is the run of
// option calls shared by the expected lists. The last test checks how the number is cut out of the
// raw record and that one form can read twice.
QStringList Texts(TMessageBoxRecorder& boxes) {
    QStringList texts;
    for (const auto& box : boxes.Boxes()) texts << box.Text;
    return texts;
}

int BeepStarts() {
    int starts = 0;
    // AllEvents belongs to the player class and not to one form, so a caller takes the count
    // before and after and compares the difference.
    for (const auto& e : TNullAlarmPlayer::AllEvents())
        if (e.Kind == TNullAlarmPlayer::TKind::Start && e.File == IdCardBeepFile()) ++starts;
    return starts;
}

const QStringList kOptions = {
    "Syn_SetPhotoPath(0,empty)", "Syn_SetPhotoType(4)",       "Syn_SetPhotoName(2)",
    "Syn_SetSexType(1)",         "Syn_SetNationType(1)",      "Syn_SetBornType(1)",
    "Syn_SetUserLifeBType(1)",   "Syn_SetUserLifeEType(1,1)",
};

}  // namespace

TEST(DocumentInfoIdCard, ReadsTheIdentityNumberInTheLibrarysOrder) {
    TWaveInfo beep;
    ASSERT_TRUE(ReadWaveInfo(IdCardBeepFile(), beep));
    EXPECT_EQ(beep.DurationMs(), 200);

    const QStringList read = kOptions + QStringList{"Syn_OpenPort(3)", "Syn_SetMaxRFByte(3,80,0)",
                                                    "Syn_StartFindIDCard(3,buf,0)", "Syn_SelectIDCard(3,buf,0)",
                                                    "Syn_ReadFPMsg(3,0,record,empty)", "Syn_ClosePort(3)"};
    // Port 0 ends the run after the search, with no option call and no beep. A nonzero MaxRF
    // result still closes the port but shows no box. Read results 0 and 1 both fill the number; 2
    // gives the error box.
    struct {
        const char* Name;
        int Port, Open, MaxRF, Read;
        QStringList Calls;
        const char* Box;
        bool Filled;
    } cases[] = {
        {"no reader", 0, 0, 0, 1, {"Syn_FindUSBReader()"}, "没有找到读卡器", false},
        {"port fails", 3, 5, 0, 1,
         QStringList{"Syn_FindUSBReader()"} + kOptions + QStringList{"Syn_OpenPort(3)", "Syn_ClosePort(3)"},
         "打开端口错误", false},
        {"option refused", 3, 0, 2, 1,
         QStringList{"Syn_FindUSBReader()"} + kOptions +
             QStringList{"Syn_OpenPort(3)", "Syn_SetMaxRFByte(3,80,0)", "Syn_ClosePort(3)"},
         "", false},
        {"unreadable", 3, 0, 0, 2, QStringList{"Syn_FindUSBReader()"} + read, "读取身份证信息错误!", false},
        {"read 0", 3, 0, 0, 0, QStringList{"Syn_FindUSBReader()"} + read, "", true},
        {"read 1", 3, 0, 0, 1, QStringList{"Syn_FindUSBReader()"} + read, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFrmDocumentInfo form(nullptr);
        TMessageBoxRecorder boxes;
        auto reader = std::make_shared<kvtest::TScriptedIdCardReader>();
        reader->Port = c.Port;
        reader->OpenResult = c.Open;
        reader->MaxRFByteResult = c.MaxRF;
        reader->ReadResult = c.Read;
        reader->SetIdNumber("11010519491231002X");
        form.SetIdCardReader(reader);
        // A text already in the field shows that a failed reading leaves it alone.
        form.EditCheckID->setText(QStringLiteral("kept"));
        const int beeps = BeepStarts();
        EXPECT_EQ(form.ReadKeyFromIdCard(), c.Filled);
        EXPECT_EQ(reader->Calls, c.Calls);
        // An empty Box means that no box at all may appear.
        EXPECT_EQ(Texts(boxes), *c.Box ? QStringList{QString::fromUtf8(c.Box)} : QStringList{});
        EXPECT_EQ(form.EditCheckID->text(), c.Filled ? QStringLiteral("11010519491231002X") : QStringLiteral("kept"));
        EXPECT_EQ(BeepStarts() - beeps, c.Port != 0 ? 1 : 0) << "a found reader beeps once";
    }
}

TEST(DocumentInfoIdCard, NumberEndsAtItsZeroOrTheRecordAndComesFromTheCodePage) {
    kvtest::TScriptedIdCardReader reader;
    // The literal is split because a hex escape takes in following hex digits, so 123 would
    // otherwise join \xC5.
    reader.SetIdNumber("\xD5\xC5" "123");  // "张123" in GBK
    EXPECT_EQ(IdCardNumber(reader.Record), QStringLiteral("张123"));
    // With no zero in the record, the number runs from kIdCardNumberOffset to the record's last
    // byte.
    TIdCardRecord full;
    full.fill('7');
    EXPECT_EQ(IdCardNumber(full), QString(int(full.size() - kIdCardNumberOffset), QLatin1Char('7')));

    // The program's reader finds none; two readings open and close twice.
    TFrmDocumentInfo form(nullptr);
    TMessageBoxRecorder boxes;
    EXPECT_EQ(form.FindIdCardReader(), 0);
    EXPECT_EQ(Texts(boxes), QStringList{QStringLiteral("没有找到读卡器")});
    auto scripted = std::make_shared<kvtest::TScriptedIdCardReader>();
    scripted->SetIdNumber("1");
    form.SetIdCardReader(scripted);
    EXPECT_TRUE(form.ReadKeyFromIdCard());
    EXPECT_TRUE(form.ReadKeyFromIdCard());
    // Two opens matched by two closes show that the first reading left no port open for the
    // second.
    EXPECT_EQ(scripted->Calls.count(QStringLiteral("Syn_OpenPort(3)")), 2);
    EXPECT_EQ(scripted->Calls.count(QStringLiteral("Syn_ClosePort(3)")), 2);
}
