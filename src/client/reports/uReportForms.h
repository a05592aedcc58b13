#pragma once
// Puts the report page renderer ("PrintFrxReport") and the print preview
// ("TFrmPrintViewBase") in place for every form that prints, and the runner
// of the user-defined reports ("TFrmReportShow").
void RegisterReportForms();
