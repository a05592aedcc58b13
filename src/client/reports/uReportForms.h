#pragma once
// Puts the report page renderer ("PrintFrxReport") in place for every form
// that prints.
void RegisterReportForms();
