#pragma once
// Puts the report page renderer ("PrintFrxReport"), the print preview
// ("TFrmPrintViewBase") and the CTG report window ("TFrmPrintReportForm") in
// place for every form that prints, the runner of the user-defined reports
// ("TFrmReportShow") and the partogram window ("TFrmPartogram") for the
// monitoring window, the labour-analgesia record window
// ("TFrmPrintAnalgesiaForm") for the archive and the energy defaults
// ("TFrmEnergyConfig") for the settings tab.
void RegisterReportForms();
