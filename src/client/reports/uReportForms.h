#pragma once
// Puts the report page renderer ("PrintFrxReport") and the print preview
// ("TFrmPrintViewBase") in place for every form that prints, and the
// partogram window ("TFrmPartogram") for the monitoring window.
void RegisterReportForms();
