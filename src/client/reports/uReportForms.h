#pragma once
// Puts the report page renderer ("PrintFrxReport") and the print preview
// ("TFrmPrintViewBase") in place for every form that prints.
void RegisterReportForms();
