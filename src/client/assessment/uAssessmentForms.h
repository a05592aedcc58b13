#pragma once
// Registers the CTG assessment forms under their class names with
// TClientFormRegistry (the monitoring window and the archive open them).
void RegisterAssessmentForms();
