#pragma once
// The patient data change record that a central station sends when a user
// changes a record's patient id, name, age or gestational age: written to
// the log as an audit line, nothing else. [2, 3, 9, L (u32), XML text in the
// ANSI code page, 0].
#include <string>

class TClientCommandTable;

struct TDocumentAlterTexts {
    // Every item with its old and new value (personal data: TRACE only).
    std::string Audit;
    // The record, its p_id change and the names of the other items changed.
    std::string Summary;
};

// False for a record below 8 bytes, a text that is not well-formed XML, one
// with a document type declaration, or one without AlterInfo.
[[nodiscard]] bool ReadDocumentAlterInfo(const unsigned char* message, int length, TDocumentAlterTexts& out);

// Registers DoDocumentAlterInfo for [2, 3, 9] on the client processor's table.
void RegisterDocumentAlterInfo(TClientCommandTable& table);
