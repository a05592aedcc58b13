#include "uFrmClientMain.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

#include "uActionList.h"
#include "uClientConfig.h"
#include "uFrmLoginDialog.h"
#include "uFrmSettingServerIpAndPort.h"
#include "uLog.h"
#include "uSysUser.h"

namespace {

struct TMainAction {
    const char* Name;
    const char* Caption;
};

// The commands of the menu bars; the role's rights decide which show.
constexpr TMainAction kMainActions[] = {
    {"actSysConfig", "系统设置"},     {"actDocManager", "档案管理"},    {"actClose", "退出"},
    {"actUserManager", "用户管理"},   {"actSystemUpdate", "系统更新"},  {"actAlarmPause", "暂停报警音"},
    {"actAlarmMute", "报警静音"},     {"actAlarmTest", "报警测试"},     {"actReportManager", "报表设计"},
    {"actReportShow", "报表查看"},    {"actDisplayLog", "系统日志"},    {"actAbout", "关    于"},
    {"actDisplayConfig", "显示设置"}, {"actMonitorConfig", "胎监设置"}, {"actMaintain", "维护设置"},
    {"actFetalSetting", "胎监设置"},  {"actHighSet", "高级设置"},
};

}  // namespace

TFrmClientMain::TFrmClientMain(QWidget* owner) : TMainBaseForm(owner) {
    setObjectName(QStringLiteral("FrmClientMain"));
    setWindowTitle(QStringLiteral("中央胎儿监护系统"));
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Panel1);
    ActionList = new TActionList(QStringLiteral("ActionList"), 0, this);
    for (const TMainAction& action : kMainActions)
        ActionList->AddAction(QString::fromLatin1(action.Name), QString::fromUtf8(action.Caption));
    ActionList2 = new TActionList(QStringLiteral("ActionList2"), 1, this);
    ActionList2->AddAction(QStringLiteral("actCTGConfig"), QStringLiteral("CTG设置"));
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
    FormCreate();
}

TFrmClientMain::~TFrmClientMain() {
    ShutdownLink();
}

void TFrmClientMain::FormCreate() {
    MainBaseFormCreate();
}

bool TFrmClientMain::LoginAndLoad() {
    {
        TFrmSettingServerIpAndPort settings(this, m_SocketClient);
        TFrmLoginDialog login(this, &settings);
        login.edtUserName->setText(m_ClientConfig->UserName);
        login.SetSysUser(m_SysUser);
        login.ShowModal();
    }
    if (!m_SysUser->LoggedIn()) {
        KV_LOG_INFO("TFrmClientMain::FormCreate", "nobody logged in: the client ends");
        return false;
    }
    m_ClientConfig->SaveUserName(m_SysUser->GetUserName());
    RequestStartupTables();
    ApplyUserRights();
    return true;
}
