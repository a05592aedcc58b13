/*
 * Fills the form registry with one factory per settings form, so a form can be created from its
 * class name alone. RegisterSettingsForms has to run before any of these names is looked up.
 */
#include "uSettingsForms.h"

#include "uClientFormRegistry.h"
#include "uFetalAlarmConfig.h"
#include "uFetalEventConfig.h"
#include "uFetalMonitorConfig.h"
#include "uFrmCTGConfig.h"
#include "uFrmMaintainModule.h"
#include "uFrmSysConfig.h"
#include "uFrmLanguageConfig.h"
#include "uMaintainAction.h"
#include "uMaintainDevice.h"
#include "uMaintainGroup.h"
#include "uUserManager.h"

namespace {

// TForm needs a constructor taking owner and parent. The lambda captures nothing, and the form is
// created only when the factory is called.
template <class TForm>
void RegisterForm(const char* className) {
    TClientFormRegistry::Register(QString::fromLatin1(className),
                                  [](QWidget* owner, QWidget* parent) { return new TForm(owner, parent); });
}

}  // namespace

// Nothing checks the text against the template argument, so renaming a form class means changing
// both.
void RegisterSettingsForms() {
    RegisterForm<TFrmFetalEventConfig>("TFrmFetalEventConfig");
    RegisterForm<TFrmFetalAlarmConfig>("TFrmFetalAlarmConfig");
    RegisterForm<TFrmFetalMonitorConfig>("TFrmFetalMonitorConfig");
    RegisterForm<TFrmMaintainAction>("TFrmMaintainAction");
    RegisterForm<TFrmMaintainGroup>("TFrmMaintainGroup");
    RegisterForm<TFrmMaintainDevice>("TFrmMaintainDevice");
    RegisterForm<TFrmCTGConfig>("TFrmCTGConfig");
    RegisterForm<TFrmMaintainModule>("TFrmMaintainModule");
    RegisterForm<TFrmSysConfig>("TFrmSysConfig");
    RegisterForm<TFrmLanguageConfig>("TFrmLanguageConfig");
    RegisterForm<TFrmUserManager>("TFrmUserManager");
}
