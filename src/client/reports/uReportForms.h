#pragma once
// Puts the report page renderer ("PrintFrxReport") and the print preview
// ("TFrmPrintViewBase") in place for every form that prints, the runner
// of the user-defined reports ("TFrmReportShow") and the partogram window
// ("TFrmPartogram") for the monitoring window.
void RegisterReportForms();
