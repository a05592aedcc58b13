#pragma once

#include <QString>

// The client's program folder: ClientConfig.ini, LanguageData.xml, Images/
// and Wave/ are found there. The running program's folder unless set; an
// in-process test sets a temporary folder before the first form is made.
//
// Thread contract: any thread; set before the first form is made.
QString ClientProgramFolder();
// Also points the language table (before its first use) at the folder. The
// shell's SetClientProgramFolder points the forms' pictures there as well.
void SetClientFolder(const QString& folder);
// A file or folder below the program folder ("Images/Korvan.ico").
QString ClientFilePath(const QString& relativePath);
