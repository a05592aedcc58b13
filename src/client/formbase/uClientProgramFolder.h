#pragma once

#include <QString>

#include "uClientFolder.h"

// The client's program folder with the forms' pictures (Images/) in it.
void SetClientProgramFolder(const QString& folder);
