#pragma once
// The records archive's forms under their class names ("TFrmDocManager",
// "TFrmDocSearch"), registered once at start.
void RegisterArchiveForms();
