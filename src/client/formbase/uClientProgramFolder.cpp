/*
 * Sets the folder first, because the images path is then built from it.
 */
#include "uClientProgramFolder.h"

#include "uBaseForm.h"

void SetClientProgramFolder(const QString& folder) {
    SetClientFolder(folder);
    TBaseForm::SetImagesFolder(ClientFilePath(QStringLiteral("Images")));
}
