// The editor's HIS import through the real server: the query reaches the
// HTTP fake as the hospital system, the answer comes back, and the server's
// stored-patient search finds a stored patient or none.
#include <gtest/gtest.h>

#include "uClientTestSupport.h"
#include "uHisServerRig.h"
#include "uMessageBoxRecorder.h"

TEST(HisImportOnServer, QueryMergeAndStoredPatientSearch) {
    hisrig::THisServerRig rig;
    ASSERT_TRUE(rig.ok) << rig.server.LogText();
    TMessageBoxRecorder boxes(QMessageBox::Yes);
    TFrmDocumentInfo& f = *rig.form;

    // No stored patient has this identity or phone: a new patient of the record.
    rig.Web.SetBody("/info", R"({"code":0,"data":{"id":"C9","patientId":"P9","name":"王𠀀","socialId":"110'\\1",)"
                             R"("phone":"139","birthday":"2014/05/06 10:20:00","gestationalAge":"38+2"}})");
    ASSERT_TRUE(rig.Query(QStringLiteral("110105199001020022")));
    const auto asked = rig.Web.Requests("/info");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].Decoded.find("110105199001020022"), std::string::npos) << asked[0].Decoded;
    EXPECT_NE(asked[0].Decoded.find("\"QuaryType\":2"), std::string::npos) << asked[0].Decoded;
    EXPECT_TRUE(f.m_HisReplyDone);
    EXPECT_EQ(f.BedDocument()->CdsPatient()->FieldByName("name")->AsString(), QStringLiteral("王𠀀"));
    EXPECT_EQ(f.BedDocument()->CdsPatient()->FieldByName("social_id")->AsString(), QStringLiteral("110'\\1"));
    EXPECT_EQ(f.BedDocument()->CdsDocument()->FieldByName("IsHis")->AsInteger(), 1);
    EXPECT_TRUE(rig.Asked.empty()) << "no stored patient bound";
    EXPECT_TRUE(f.m_FoundPId.isEmpty());

    // The phone of stored patient 1001: the server's search finds her and the record asks for her.
    rig.EmptyRecord();
    rig.Web.SetBody("/info", R"({"code":0,"data":{"name":"张三","socialId":"999","phone":"13800000001"}})");
    ASSERT_TRUE(rig.Query(QStringLiteral("999")));
    EXPECT_EQ(f.m_FoundPId, QStringLiteral("1001"));
    EXPECT_EQ(rig.Asked, (std::vector<std::pair<int, int>>{{10, 1001}}));
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().Text.toStdString();
}
