/*
 * Edits one setting, the monitor count, through a configuration object that may be absent.
 * ShowValues moves the count from the object to the combo box, at every show and after a reload;
 * TakeValues moves it back just before a save. Without the object, refresh and save change
 * nothing. The form can stand alone or sit on a tab page, and closing handles both.
 */
#include "uDisplayConfig.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>

#include "uParamConfig.h"
#include "uParamFormParts.h"

TFrmDisplayConfig::TFrmDisplayConfig(QWidget* owner, QWidget* parent) : TClientBaseForm(owner) {
    // Clearing the window flag embeds the form in the given parent instead of leaving it a
    // top-level window. Qt hides a widget on setParent, so it has to be shown afterwards.
    if (parent) setParent(parent, windowFlags() & ~Qt::Window);
    setWindowTitle(QStringLiteral("显示设置"));
    resize(640, 420);
    GroupBoxSystem = new QGroupBox(QStringLiteral("系统设置："), this);
    GroupBoxSystem->setObjectName(QStringLiteral("GroupBoxSystem"));
    GroupBoxSystem->setGeometry(16, 48, 600, 80);
    lbl3 = new QLabel(QStringLiteral("多参窗口数量:"), GroupBoxSystem);
    lbl3->setObjectName(QStringLiteral("lbl3"));
    lbl3->setGeometry(16, 32, 110, 24);
    ComboBox1 = MakeKeylessCombo(GroupBoxSystem, "ComboBox1", {"2", "4", "8"});
    ComboBox1->setGeometry(132, 32, 100, 24);
    // Designed but without behaviour: kept hidden under their names.
    GroupBoxWave = new QGroupBox(QStringLiteral("波形设置"), this);
    GroupBoxWave->setObjectName(QStringLiteral("GroupBoxWave"));
    GroupBoxWave->hide();
    GroupBoxParam = new QGroupBox(QStringLiteral("参数设置"), this);
    GroupBoxParam->setObjectName(QStringLiteral("GroupBoxParam"));
    GroupBoxParam->hide();
    RzToolbar2 = new QWidget(this);
    RzToolbar2->setObjectName(QStringLiteral("RzToolbar2"));
    RzToolbar2->setGeometry(0, 0, 640, 40);
    RzToolButton4 = MakeToolButton(RzToolbar2, "RzToolButton4", "刷新", 4);
    RzToolButton5 = MakeToolButton(RzToolbar2, "RzToolButton5", "保存", 84);
    RzToolButton6 = MakeToolButton(RzToolbar2, "RzToolButton6", "退出", 164);
    connect(RzToolButton4, &QToolButton::clicked, this, &TFrmDisplayConfig::actDisplayRefershExecute);
    connect(RzToolButton5, &QToolButton::clicked, this, &TFrmDisplayConfig::actDisplaySaveExecute);
    connect(RzToolButton6, &QToolButton::clicked, this, &TFrmDisplayConfig::actCloseExecute);
    ClientBaseFormCreate();
    RegisterTexts();
}

void TFrmDisplayConfig::RegisterTexts() {
    // The returned text is not used here; actDisplaySaveExecute asks for the same key and default,
    // so keep the two alike.
    GetText(QStringLiteral("SaveOk"), QStringLiteral("设置成功."));
}

void TFrmDisplayConfig::showEvent(QShowEvent* event) {
    // Filling before the base handler runs replaces a choice left in the box from an earlier show.
    ShowValues();
    TClientBaseForm::showEvent(event);
}

void TFrmDisplayConfig::ShowValues() {
    if (!m_ParamConfig) return;
    // The lookup goes by text, so a count of 4 selects "4". A count not in the list, such as 3,
    // gives index -1 and clears the selection.
    ComboBox1->setCurrentIndex(ComboBox1->findText(QString::number(m_ParamConfig->MonitorCount)));
}

bool TFrmDisplayConfig::TakeValues() {
    bool ok = false;
    const int count = ComboBox1->currentText().toInt(&ok);
    // Reached with the empty text of a cleared selection; the stored count is then left as it was.
    if (!ok) {
        ShowError(QStringLiteral("'%1' is not a valid integer value").arg(ComboBox1->currentText()));
        return false;
    }
    if (m_ParamConfig) m_ParamConfig->MonitorCount = count;
    return true;
}

void TFrmDisplayConfig::actDisplayRefershExecute() {
    if (m_ParamConfig) m_ParamConfig->Reload();
    ShowValues();
}

void TFrmDisplayConfig::actDisplaySaveExecute() {
    // TakeValues has already shown its own error, so a refused value ends here silently and
    // nothing is saved.
    if (!m_ParamConfig || !TakeValues()) return;
    if (!m_ParamConfig->Save()) {
        ShowError(GetText(QStringLiteral("SaveFailure"), QStringLiteral("保存失败")));
        return;
    }
    // The button cannot run again while the message is up.
    RzToolButton5->setEnabled(false);
    ShowInfo(GetText(QStringLiteral("SaveOk"), QStringLiteral("设置成功.")));
    RzToolButton5->setEnabled(true);
}

void TFrmDisplayConfig::actCloseExecute() {
    // On a tab page the tab is hidden, not removed, so the page stays in the tab widget and can be
    // made visible again.
    if (QTabWidget* pages = PageControlOf(this)) {
        pages->setTabVisible(pages->indexOf(parentWidget()), false);
        if (QWidget* owner = Owner())
            if (auto* monitor = owner->findChild<QWidget*>(QStringLiteral("TabSheetParamMonitor")))
                if (pages->indexOf(monitor) >= 0) pages->setCurrentWidget(monitor);
    }
    // Runs in both cases, so a form outside any tab widget simply closes.
    close();
}
